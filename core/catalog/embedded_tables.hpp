#pragma once

#include <string_view>

// The three tables of data/, compiled into the library by the build so that
// no process depends on a file at run time.
namespace nerit::catalog::embedded {

extern const std::string_view app_table;
extern const std::string_view host_table;
extern const std::string_view ip_table;

}  // namespace nerit::catalog::embedded
