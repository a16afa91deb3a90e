# One warning policy for every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                    -Wold-style-cast -Wcast-align -Woverloaded-virtual
                    -Wconversion
                    -Wimplicit-fallthrough
                    # Designated initializers leave the rest at their defaults on purpose.
                    -Wno-missing-field-initializers)
if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR BRACKENFOLD_SANITIZE)
  add_compile_options(-Werror)
endif()
