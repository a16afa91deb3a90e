// Desktop entries are written by whoever installed a package or by the user:
// any bytes must be read or refused, never misread, and an entry that is
// read must give the same Exec arguments every time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/workspace/desktop_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brackenfold::platform::workspace;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto entry = parseDesktopEntry(text)) {
        if (execArguments(entry->exec) != execArguments(entry->exec)) std::abort();
    }
    (void)execArguments(text);
    return 0;
}
