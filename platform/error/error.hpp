#pragma once

// A failure reported by one of the system facilities (extension manager,
// network configurations, daemon service): which facility (the domain), its
// numeric code there, and the sentence a user can be shown.

#include <string>

namespace brackenfold::platform {

struct Error {
    std::string domain;
    int code = 0;
    std::string localizedDescription;

    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace brackenfold::platform
