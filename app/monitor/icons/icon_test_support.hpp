#pragma once

// Icon files of the tests' making: solid squares of one colour, written as
// PNG into a temporary directory that goes away with the test.

#include <QColor>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/capture/testing/scratch_dir.hpp"

namespace brackenfold::app::testing {

class IconFiles {
public:
    std::filesystem::path square(const std::string& name, const QColor& color, int side = 48) const {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(color);
        const auto path = scratch_.path() / (name + ".png");
        image.save(QString::fromStdString(path.string()), "PNG");
        return path;
    }
    std::filesystem::path bytes(const std::string& name, const std::string& content) const {
        const auto path = scratch_.path() / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

private:
    nerit::capture::testing::ScratchDir scratch_;
};

}  // namespace brackenfold::app::testing
