#pragma once

// The canvas's frame in the scene graph: the still picture as one image,
// and over it, in squares of the canvas, only the squares a moving mark
// covers, each the still picture's square with its marks laid in as the
// whole frame would lay them. Between two frames only the squares whose
// marks changed get a new image, so a renderer that repaints by changed
// areas (as the software one does) repaints those squares alone rather
// than the whole canvas; squares keep the number of changed areas small,
// where one node a mark would leave it hundreds of tiny rectangles.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSGTransformNode>

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "app/map/map_layers.hpp"
#include "app/map/map_sprites.hpp"

class QQuickWindow;
class QSGImageNode;
class QSGTexture;

namespace brackenfold::app {

// A transform node that moves nothing: the software renderer places a node
// added to a tree it already shows by the state it keeps of the node's
// parent, and it keeps one for transform, clip and opacity nodes only.
// Under a plain node, squares added later would lose the offset of the
// canvas in the window.
class MapFrameNode : public QSGTransformNode {
public:
    // The squares' side in device pixels.
    static constexpr int squareSide = 64;

    // The most sheets (the images squares are drawn on, one a frame) kept
    // alive at once. A square that stays as it was keeps its sheet alive,
    // so one still square a sheet would leave a whole sheet's memory behind
    // each; squares on older sheets are drawn anew on the newest instead.
    static constexpr int liveSheets = 3;

    MapFrameNode();
    ~MapFrameNode() override;

    // Shows the frame of `layers` with `marks` laid in, in the order given.
    void show(QQuickWindow& window, const MapStillLayers& layers, std::span<const MapSprite> marks);
    // How many sheets the squares shown keep alive.
    int sheetCount() const;

private:
    // An image node with the texture it shows a part of, which it keeps
    // while it shows it.
    struct Picture {
        QSGImageNode* node = nullptr;
        std::shared_ptr<QSGTexture> texture;
    };
    struct Square {
        // Its place on the canvas, row by row.
        int index = 0;
        Picture picture;
        // What it shows: its marks' images and corners, in order.
        std::vector<std::pair<qint64, QPoint>> marks;
        // The frame whose sheet it shows.
        std::uint64_t sheet = 0;
    };
    // A square of the frame and its marks: the stretch [first, last) of covered_.
    struct Covering {
        std::size_t square = 0;
        std::size_t first = 0;
        std::size_t last = 0;
    };

    static Picture makePicture(QQuickWindow& window);
    // Shows `source` of `texture` on `area` of the canvas, both in device pixels.
    static void showPart(Picture& picture, std::shared_ptr<QSGTexture> texture, QRect source, QRect area,
                         double devicePixelRatio);
    // The part of the canvas the square `index` covers, in device pixels.
    QRect areaOf(int index, QRect bounds) const;
    // Where the `n`th square drawn lies on its sheet.
    static QPoint placeOnSheet(std::size_t n);
    // One texture of the pictures of `redraws` (squares of `squares`) side by side.
    std::shared_ptr<QSGTexture> drawSquares(QQuickWindow& window, const MapStillLayers& layers,
                                            std::span<const MapSprite> marks, std::span<const Square> squares,
                                            std::span<const Covering> redraws) const;
    void dropSquare(Square& square);
    void dropSquares();
    // Where the over layer holds anything within each square.
    void findOverBoxes(const MapStillLayers& layers);

    Picture still_;
    qint64 stillKey_ = 0;
    int columns_ = 0;
    std::vector<QRect> overBoxes_;
    // Frames that drew a sheet so far.
    std::uint64_t sheets_ = 0;
    // By their index.
    std::vector<Square> squares_;
    // Each mark of the frame under every square it reaches, as (square
    // index, mark); kept between frames only for its room.
    std::vector<std::pair<int, std::size_t>> covered_;
};

}  // namespace brackenfold::app
