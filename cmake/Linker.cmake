# GNU ld spends most of a sanitizer build's link time on the large test
# programs; lld links the same objects several times faster. Without it the
# default linker does the same job.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" BRACKENFOLD_HAVE_LLD)
if(BRACKENFOLD_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
