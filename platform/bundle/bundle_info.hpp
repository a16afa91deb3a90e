#pragma once

// What a program knows about itself: its identifier, its version and where its
// resources (legal documents, the country database) are.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brackenfold::platform::bundle {

class BundleInfo {
public:
    virtual ~BundleInfo() = default;

    // The app's identifier; the same text in every program of the product.
    virtual std::string bundleIdentifier() const = 0;
    // "1.4.2"-style marketing version; absent when unknown.
    virtual std::optional<std::string> shortVersion() const = 0;
    // The build number; absent when unknown.
    virtual std::optional<std::string> buildVersion() const = 0;
    // The regular file `name`.`extension` in `subdirectory` of the resources
    // (directly in the resources when `subdirectory` is empty); absent when
    // no resource root holds one.
    virtual std::optional<std::filesystem::path> resource(std::string_view name, std::string_view extension,
                                                          std::string_view subdirectory) const = 0;
};

// The information of the running program, from the build.
const BundleInfo& mainBundle();

}  // namespace brackenfold::platform::bundle
