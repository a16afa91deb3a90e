// libFuzzer target: the rules document reader on any bytes. Whatever it
// accepts, the writer must write back into a document it reads the same.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/rules/rules_document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nerit::rules;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto set = read_document(text);
    if (!set) return 0;
    const auto again = read_document(write_document(*set));
    if (!again || !(*again == *set)) __builtin_trap();
    return 0;
}
