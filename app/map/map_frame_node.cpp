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

std::shared_ptr<QSGTexture> MapFrameNode::drawSquares(QQuickWindow& window, const MapStillLayers& layers,
                                                      std::span<const MapSprite> marks,
                                                      std::span<const Redraw> redraws, std::vector<QRect>& places) {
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
        layers.layOver(painter, redraw.area, place.topLeft());
    }
    painter.end();
    return std::shared_ptr<QSGTexture>(window.createTextureFromImage(sheet));
}

void MapFrameNode::show(QQuickWindow& window, const MapStillLayers& layers, std::span<const MapSprite> marks) {
    const QImage& still = layers.still;
    const double ratio = still.devicePixelRatio();
    const QRect bounds = still.rect();
    if (!still_.node || still.cacheKey() != stillKey_) {
        const bool made = !still_.node;
        if (made) still_ = makePicture(window);
        showPart(still_, std::shared_ptr<QSGTexture>(window.createTextureFromImage(still)), bounds, bounds, ratio);
        // Beneath every square; a node joins the tree only with a texture to show.
        if (made) prependChildNode(still_.node);
        stillKey_ = still.cacheKey();
        // Every square holds a piece of the old picture.
        dropSquares();
    }

    const int columns = (bounds.width() + squareSide - 1) / squareSide;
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

    std::map<int, Square> next;
    std::vector<Redraw> redraws;
    for (auto first = covered.begin(); first != covered.end();) {
        const int index = first->first;
        const auto last = std::find_if(first, covered.end(), [index](const auto& c) { return c.first != index; });
        Marks shown;
        shown.reserve(static_cast<std::size_t>(last - first));
        for (auto c = first; c != last; ++c) shown.emplace_back(marks[c->second].image->cacheKey(), marks[c->second].corner);
        auto kept = squares_.extract(index);
        Square square = kept ? std::move(kept.mapped()) : Square{makePicture(window), {}};
        if (!kept || square.marks != shown) {
            Redraw redraw{index,
                          QRect(index % columns * squareSide, index / columns * squareSide, squareSide, squareSide)
                              .intersected(bounds),
                          {}};
            for (auto c = first; c != last; ++c) redraw.marks.push_back(c->second);
            redraws.push_back(std::move(redraw));
            square.marks = std::move(shown);
        }
        next.emplace(index, std::move(square));
        first = last;
    }
    if (!redraws.empty()) {
        std::vector<QRect> places;
        const std::shared_ptr<QSGTexture> sheet = drawSquares(window, layers, marks, redraws, places);
        for (std::size_t i = 0; i < redraws.size(); ++i) {
            Square& square = next.at(redraws[i].index);
            const bool added = !square.picture.texture;
            showPart(square.picture, sheet, places[i], redraws[i].area, ratio);
            if (added) appendChildNode(square.picture.node);
        }
    }
    // Squares no mark covers any more show the still picture beneath again.
    dropSquares();
    squares_ = std::move(next);
}

}  // namespace brackenfold::app
