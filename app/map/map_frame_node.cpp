/*
 * Keeps the scene graph nodes of one canvas in step with its frames. `show` renews the still
 * picture when its image changed, lists the marks by the squares they reach, and merges that list
 * with the previous frame's squares, both in index order. Squares with new marks, and those on
 * sheets to be retired, are drawn side by side on one sheet and uploaded as one texture. The
 * squares share its ownership, so it goes with the last one showing it. `show` creates nodes and
 * textures, so it belongs on the scene graph's render thread.
 */
#include "app/map/map_frame_node.hpp"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>

namespace brackenfold::app {
namespace {

// Squares a row of a sheet holds.
constexpr int sheetRow = 16;

}  // namespace

MapFrameNode::MapFrameNode() = default;

// The children are deleted here and not left to QSGNode, whose destructor runs only after the
// members, and with them the textures, are gone.
MapFrameNode::~MapFrameNode() {
    // The nodes go before the textures they show.
    dropSquares();
    if (still_.node) {
        removeChildNode(still_.node);
        delete still_.node;
    }
}

// The node does not own its texture, which is why the shared pointer lies beside it. It starts
// with no texture, and `show` tells a new square by that.
MapFrameNode::Picture MapFrameNode::makePicture(QQuickWindow& window) {
    Picture picture{window.createImageNode(), nullptr};
    // Pixels lie on pixels; no filtering may soften them.
    picture.node->setFiltering(QSGTexture::Nearest);
    return picture;
}

void MapFrameNode::showPart(Picture& picture, std::shared_ptr<QSGTexture> texture, QRect source, QRect area,
                            double devicePixelRatio) {
    // The node must point at the new texture before the next line lets go of the old one, which
    // may free it; the pointer is also read before the move empties it.
    picture.node->setTexture(texture.get());
    picture.texture = std::move(texture);
    picture.node->setSourceRect(source);
    picture.node->setRect(QRectF(area.x() / devicePixelRatio, area.y() / devicePixelRatio,
                                 area.width() / devicePixelRatio, area.height() / devicePixelRatio));
}

void MapFrameNode::dropSquare(Square& square) {
    // The node goes before the texture it shows.
    removeChildNode(square.picture.node);
    delete square.picture.node;
    square.picture = {};
}

void MapFrameNode::dropSquares() {
    for (Square& square : squares_) dropSquare(square);
    squares_.clear();
}

// A canvas 1000 pixels wide has 16 columns, so index 35 is column 3 of row 2, counting from 0, at
// (192, 128). Index 15 starts at 960 and is cut to 40 wide by the bounds.
QRect MapFrameNode::areaOf(int index, QRect bounds) const {
    return QRect(index % columns_ * squareSide, index / columns_ * squareSide, squareSide, squareSide)
        .intersected(bounds);
}

QPoint MapFrameNode::placeOnSheet(std::size_t n) {
    const auto row = static_cast<std::size_t>(sheetRow);
    return {static_cast<int>(n % row) * squareSide, static_cast<int>(n / row) * squareSide};
}

// Reads columns_, so `show` sets that first. A box bounds all the stretches within its square,
// gaps between them included; an empty one lets drawSquares skip the over layer.
void MapFrameNode::findOverBoxes(const MapStillLayers& layers) {
    const QRect bounds = layers.still.rect();
    const int rows = (bounds.height() + squareSide - 1) / squareSide;
    overBoxes_.assign(static_cast<std::size_t>(columns_ * rows), QRect());
    for (const QRect& run : layers.overRuns) {
        const QRect area = run.intersected(bounds);
        if (area.isEmpty()) continue;
        // QRect::bottom and right are inclusive: a stretch over rows 60 to 69 touches square rows
        // 0 and 1, one ending at 63 only row 0.
        for (int row = area.top() / squareSide; row <= area.bottom() / squareSide; ++row) {
            for (int column = area.left() / squareSide; column <= area.right() / squareSide; ++column) {
                const QRect square(column * squareSide, row * squareSide, squareSide, squareSide);
                QRect& box = overBoxes_[static_cast<std::size_t>(row * columns_ + column)];
                box |= area.intersected(square);
            }
        }
    }
}

std::shared_ptr<QSGTexture> MapFrameNode::drawSquares(QQuickWindow& window, const MapStillLayers& layers,
                                                      std::span<const MapSprite> marks,
                                                      std::span<const Square> squares,
                                                      std::span<const Covering> redraws) const {
    const double ratio = layers.still.devicePixelRatio();
    const QRect bounds = layers.still.rect();
    const auto count = static_cast<int>(redraws.size());
    // `redraws` must not be empty, or the sheet would have no size. 18 squares give 1024 by 128
    // pixels; places left over stay undrawn, which does not show, since a node's source is just
    // its own square.
    QImage sheet(std::min(count, sheetRow) * squareSide, (count + sheetRow - 1) / sheetRow * squareSide,
                 QImage::Format_RGB32);
    sheet.setDevicePixelRatio(ratio);
    QPainter painter(&sheet);
    for (std::size_t n = 0; n < redraws.size(); ++n) {
        const Covering& redraw = redraws[n];
        const int index = squares[redraw.square].index;
        const QRect area = areaOf(index, bounds);
        const QRect place(placeOnSheet(n), area.size());
        // Where the canvas's origin falls on the sheet for this square.
        const QPoint origin = area.topLeft() - place.topLeft();
        // Keeps a mark that reaches over the square's edge from spilling into its neighbour on the
        // sheet. The painter counts in points, hence the division.
        painter.setClipRect(QRectF(place.x() / ratio, place.y() / ratio, place.width() / ratio, place.height() / ratio));
        // Source overwrites the new sheet's undefined pixels instead of blending with them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPointF(place.x() / ratio, place.y() / ratio), layers.under, area);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (std::size_t c = redraw.first; c != redraw.last; ++c) marks[covered_[c].second].lay(painter, origin);
        // Most squares hold no country dot or label at all, and blending
        // clear pixels changes nothing.
        const QRect over = overBoxes_[static_cast<std::size_t>(index)];
        if (!over.isEmpty()) layers.layOver(painter, over, over.topLeft() - origin);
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
        columns_ = (bounds.width() + squareSide - 1) / squareSide;
        findOverBoxes(layers);
        // Every square holds a piece of the old picture.
        dropSquares();
    }

    covered_.clear();
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const QRect area = marks[i].area().intersected(bounds);
        if (area.isEmpty()) continue;
        for (int row = area.top() / squareSide; row <= area.bottom() / squareSide; ++row) {
            for (int column = area.left() / squareSide; column <= area.right() / squareSide; ++column) {
                covered_.emplace_back(row * columns_ + column, i);
            }
        }
    }
    // By square, and within one in the marks' order.
    std::sort(covered_.begin(), covered_.end());

    std::vector<Square> next;
    std::vector<Covering> redraws;
    std::vector<Covering> unchanged;
    auto kept = squares_.begin();
    for (std::size_t first = 0; first != covered_.size();) {
        const int index = covered_[first].first;
        std::size_t last = first + 1;
        while (last != covered_.size() && covered_[last].first == index) ++last;
        // Squares no mark covers any more show the still picture beneath again.
        for (; kept != squares_.end() && kept->index < index; ++kept) dropSquare(*kept);
        const bool found = kept != squares_.end() && kept->index == index;
        // A square taken over leaves its node pointer behind in squares_, so `kept` must move past
        // it at once; dropping it later would delete a node in use.
        Square square = found ? std::move(*kept++) : Square{index, makePicture(window), {}, 0};
        const auto shows = [&](const std::pair<qint64, QPoint>& shown, const std::pair<int, std::size_t>& c) {
            const MapSprite& mark = marks[c.second];
            return shown.first == mark.image->cacheKey() && shown.second == mark.corner;
        };
        const auto stretch = covered_.cbegin() + static_cast<std::ptrdiff_t>(first);
        const Covering covering{next.size(), first, last};
        // The four-iterator form also compares the lengths, so a square that lost or gained a mark
        // counts as changed.
        if (found && std::equal(square.marks.cbegin(), square.marks.cend(), stretch,
                                stretch + static_cast<std::ptrdiff_t>(last - first), shows)) {
            unchanged.push_back(covering);
        } else {
            square.marks.clear();
            for (std::size_t c = first; c != last; ++c) {
                const MapSprite& mark = marks[covered_[c].second];
                square.marks.emplace_back(mark.image->cacheKey(), mark.corner);
            }
            redraws.push_back(covering);
        }
        next.push_back(std::move(square));
        first = last;
    }
    for (; kept != squares_.end(); ++kept) dropSquare(*kept);

    // The oldest sheets' squares join the new sheet when more would stay alive.
    std::vector<std::uint64_t> older;
    older.reserve(unchanged.size());
    for (const Covering& resting : unchanged) older.push_back(next[resting.square].sheet);
    std::sort(older.begin(), older.end());
    older.erase(std::unique(older.begin(), older.end()), older.end());
    const auto live = static_cast<std::size_t>(liveSheets);
    // A new sheet takes one of the 3 places, leaving 2 for older ones. With changed squares, and
    // unchanged ones on sheets 4, 6 and 7, older[0] is sheet 4: its squares are redrawn on the new
    // sheet, and 6 and 7 stay. The subtraction below cannot wrap, as the size is at least 3 here.
    if (older.size() > (redraws.empty() ? live : live - 1)) {
        const std::uint64_t newestRetired = older[older.size() - live];
        for (const Covering& resting : unchanged) {
            if (next[resting.square].sheet <= newestRetired) redraws.push_back(resting);
        }
    }

    if (!redraws.empty()) {
        const std::shared_ptr<QSGTexture> sheet = drawSquares(window, layers, marks, next, redraws);
        ++sheets_;
        for (std::size_t n = 0; n < redraws.size(); ++n) {
            Square& square = next[redraws[n].square];
            // Read before showPart, which sets the texture a new square lacks.
            const bool added = !square.picture.texture;
            const QRect area = areaOf(square.index, bounds);
            showPart(square.picture, sheet, QRect(placeOnSheet(n), area.size()), area, ratio);
            square.sheet = sheets_;
            if (added) appendChildNode(square.picture.node);
        }
    }
    // What squares_ still holds has been moved on or dropped, so replacing it loses no node.
    squares_ = std::move(next);
}

int MapFrameNode::sheetCount() const {
    std::vector<const QSGTexture*> sheets;
    for (const Square& square : squares_) sheets.push_back(square.picture.texture.get());
    std::sort(sheets.begin(), sheets.end());
    return static_cast<int>(std::unique(sheets.begin(), sheets.end()) - sheets.begin());
}

}  // namespace brackenfold::app
