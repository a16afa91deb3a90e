/*
 * Gives tests a BundleInfo whose answers are plain values set at construction. Values is an
 * aggregate with defaults, so a test names only the fields it needs, as in
 * FixedBundleInfo({.resourceRoot = data}); the versions then stay absent and the identifier is
 * org.example.Test.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/bundle/bundle_info.hpp"

namespace brackenfold::platform::bundle {

// Values chosen by a test, with resources in a directory of its own.
class FixedBundleInfo final : public BundleInfo {
public:
    struct Values {
        std::string bundleIdentifier = "org.example.Test";
        std::optional<std::string> shortVersion;
        std::optional<std::string> buildVersion;
        // While this is absent, resource() finds nothing, whatever name it is given.
        std::optional<std::filesystem::path> resourceRoot;
    };

    explicit FixedBundleInfo(Values values) : values_(std::move(values)) {}

    std::string bundleIdentifier() const override { return values_.bundleIdentifier; }
    std::optional<std::string> shortVersion() const override { return values_.shortVersion; }
    std::optional<std::string> buildVersion() const override { return values_.buildVersion; }
    std::optional<std::filesystem::path> resource(std::string_view name, std::string_view extension,
                                                  std::string_view subdirectory) const override;

private:
    Values values_;
};

}  // namespace brackenfold::platform::bundle
