#include "app/map/map_frame_node.hpp"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>

namespace brackenfold::app {

MapFrameNode::MapFrameNode() = default;

MapFrameNode::~MapFrameNode() {
    // The nodes go before the textures they show.
    dropSquares();
    if (still_.node) {
        removeChildNode(still_.node);
        delete still_.node;
    }
}

MapFrameNode::Picture MapFrameNode::makePicture(QQuickWindow& window) {
    Picture picture{window.createImageNode(), nullptr};
    // Pixels lie on pixels; no filtering may soften them.
    picture.node->setFiltering(QSGTexture::Nearest);
    return picture;
}

void MapFrameNode::showPart(Picture& picture, std::shared_ptr<QSGTexture> texture, QRect source, QRect area,
                            double devicePixelRatio) {
    picture.node->setTexture(texture.get());
    picture.texture = std::move(texture);
    picture.node->setSourceRect(source);
    picture.node->setRect(QRectF(area.x() / devicePixelRatio, area.y() / devicePixelRatio,
                                 area.width() / devicePixelRatio, area.height() / devicePixelRatio));
}

void MapFrameNode::dropSquares() {
    for (auto& [index, kept] : squares_) {
        removeChildNode(kept.picture.node);
        delete kept.picture.node;
    }
    squares_.clear();
}

void MapFrameNode::findOverBoxes(const MapStillLayers& layers, int columns) {
    const QRect bounds = layers.still.rect();
    const int rows = (bounds.height() + squareSide - 1) / squareSide;
    overBoxes_.assign(static_cast<std::size_t>(columns * rows), QRect());
    for (const QRect& run : layers.overRuns) {
        const QRect area = run.intersected(bounds);
        if (area.isEmpty()) continue;
        for (int row = area.top() / squareSide; row <= area.bottom() / squareSide; ++row) {
            for (int column = area.left() / squareSide; column <= area.right() / squareSide; ++column) {
                const QRect square(column * squareSide, row * squareSide, squareSide, squareSide);
                QRect& box = overBoxes_[static_cast<std::size_t>(row * columns + column)];
                box |= area.intersected(square);
            }
        }
    }
}

std::shared_ptr<QSGTexture> MapFrameNode::drawSquares(QQuickWindow& window, const MapStillLayers& layers,
                                                      std::span<const MapSprite> marks,
                                                      std::span<const Redraw> redraws,
                                                      std::vector<QRect>& places) const {
    constexpr int perRow = 16;
    const int count = static_cast<int>(redraws.size());
    const double ratio = layers.still.devicePixelRatio();
    QImage sheet(std::min(count, perRow) * squareSide, (count + perRow - 1) / perRow * squareSide,
                 QImage::Format_RGB32);
    sheet.setDevicePixelRatio(ratio);
    QPainter painter(&sheet);
    places.clear();
    for (int i = 0; i < count; ++i) {
        const Redraw& redraw = redraws[static_cast<std::size_t>(i)];
        const QRect place(QPoint(i % perRow * squareSide, i / perRow * squareSide), redraw.area.size());
        places.push_back(place);
        // Where the canvas's origin falls on the sheet for this square.
        const QPoint origin = redraw.area.topLeft() - place.topLeft();
        painter.setClipRect(QRectF(place.x() / ratio, place.y() / ratio, place.width() / ratio, place.height() / ratio));
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPointF(place.x() / ratio, place.y() / ratio), layers.under, redraw.area);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (const std::size_t mark : redraw.marks) marks[mark].lay(painter, origin);
        // Most squares hold no country dot or label at all, and blending
        // clear pixels changes nothing.
        const QRect over = overBoxes_[static_cast<std::size_t>(redraw.index)];
        if (!over.isEmpty()) layers.layOver(painter, over, over.topLeft() - origin);
    }
    painter.end();
    return std::shared_ptr<QSGTexture>(window.createTextureFromImage(sheet));
}

void MapFrameNode::show(QQuickWindow& window, const MapStillLayers& layers, std::span<const MapSprite> marks) {
    const QImage& still = layers.still;
    const double ratio = still.devicePixelRatio();
    const QRect bounds = still.rect();
    const int columns = (bounds.width() + squareSide - 1) / squareSide;
    if (!still_.node || still.cacheKey() != stillKey_) {
        const bool made = !still_.node;
        if (made) still_ = makePicture(window);
        showPart(still_, std::shared_ptr<QSGTexture>(window.createTextureFromImage(still)), bounds, bounds, ratio);
        // Beneath every square; a node joins the tree only with a texture to show.
        if (made) prependChildNode(still_.node);
        stillKey_ = still.cacheKey();
        findOverBoxes(layers, columns);
        // Every square holds a piece of the old picture.
        dropSquares();
    }

    // Each mark under every square it reaches, in the marks' order.
    std::vector<std::pair<int, std::size_t>> covered;
    covered.reserve(marks.size() * 2);
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const QRect area = marks[i].area().intersected(bounds);
        if (area.isEmpty()) continue;
        for (int row = area.top() / squareSide; row <= area.bottom() / squareSide; ++row) {
            for (int column = area.left() / squareSide; column <= area.right() / squareSide; ++column) {
                covered.emplace_back(row * columns + column, i);
            }
        }
    }
    std::stable_sort(covered.begin(), covered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    using Stretch = std::pair<decltype(covered)::const_iterator, decltype(covered)::const_iterator>;
    const auto redrawOf = [&](const Stretch& stretch) {
        const int index = stretch.first->first;
        Redraw redraw{index,
                      QRect(index % columns * squareSide, index / columns * squareSide, squareSide, squareSide)
                          .intersected(bounds),
                      {}};
        for (auto c = stretch.first; c != stretch.second; ++c) redraw.marks.push_back(c->second);
        return redraw;
    };

    std::map<int, Square> next;
    std::vector<Redraw> redraws;
    // Squares that stay as they were, by their stretches of `covered`.
    std::vector<Stretch> unchanged;
    for (auto first = covered.cbegin(); first != covered.cend();) {
        const int index = first->first;
        const auto last = std::find_if(first, covered.cend(), [index](const auto& c) { return c.first != index; });
        Marks shown;
        shown.reserve(static_cast<std::size_t>(last - first));
        for (auto c = first; c != last; ++c) shown.emplace_back(marks[c->second].image->cacheKey(), marks[c->second].corner);
        auto kept = squares_.extract(index);
        Square square = kept ? std::move(kept.mapped()) : Square{makePicture(window), {}, 0};
        if (!kept || square.marks != shown) {
            redraws.push_back(redrawOf({first, last}));
            square.marks = std::move(shown);
        } else {
            unchanged.emplace_back(first, last);
        }
        next.emplace(index, std::move(square));
        first = last;
    }

    // The oldest sheets' squares join the new sheet when more would stay alive.
    std::vector<std::uint64_t> older;
    older.reserve(unchanged.size());
    for (const Stretch& stretch : unchanged) older.push_back(next.at(stretch.first->first).sheet);
    std::sort(older.begin(), older.end());
    older.erase(std::unique(older.begin(), older.end()), older.end());
    const auto live = static_cast<std::size_t>(liveSheets);
    if (older.size() > (redraws.empty() ? live : live - 1)) {
        const std::uint64_t newestRetired = older[older.size() - live];
        for (const Stretch& stretch : unchanged) {
            if (next.at(stretch.first->first).sheet <= newestRetired) redraws.push_back(redrawOf(stretch));
        }
    }

    if (!redraws.empty()) {
        std::vector<QRect> places;
        const std::shared_ptr<QSGTexture> sheet = drawSquares(window, layers, marks, redraws, places);
        ++sheets_;
        for (std::size_t i = 0; i < redraws.size(); ++i) {
            Square& square = next.at(redraws[i].index);
            const bool added = !square.picture.texture;
            showPart(square.picture, sheet, places[i], redraws[i].area, ratio);
            square.sheet = sheets_;
            if (added) appendChildNode(square.picture.node);
        }
    }
    // Squares no mark covers any more show the still picture beneath again.
    dropSquares();
    squares_ = std::move(next);
}

int MapFrameNode::sheetCount() const {
    std::vector<const QSGTexture*> sheets;
    for (const auto& [index, square] : squares_) sheets.push_back(square.picture.texture.get());
    std::sort(sheets.begin(), sheets.end());
    return static_cast<int>(std::unique(sheets.begin(), sheets.end()) - sheets.begin());
}

}  // namespace brackenfold::app
