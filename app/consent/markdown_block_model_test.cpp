/*
 * Tests the model through the role names that QML uses, along with the size rule behind them. Most
 * tests set a short Markdown text and read the resulting rows, so they exercise the parser and the
 * inline renderer as well as the model.
 */
#include "app/consent/markdown_block_model.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace brackenfold::app::consent {
namespace {

// Looks the role number up by its name. For an unknown name, key returns 0, which is none of the
// model's roles, so the result is an empty variant.
QVariant role(const MarkdownBlockModel& model, int row, const QByteArray& name) {
    return model.data(model.index(row), model.roleNames().key(name));
}

TEST(MarkdownBlockModelTest, SizesFollowTheBase) {
    const struct {
        MarkdownBlock block;
        qreal atStandardSize;
    } cases[] = {
        {MarkdownBlock::heading(1, "a"), 20}, {MarkdownBlock::heading(2, "a"), 17},
        {MarkdownBlock::heading(3, "a"), 15}, {MarkdownBlock::heading(4, "a"), 14},
        {MarkdownBlock::heading(6, "a"), 14}, {MarkdownBlock::paragraph("a"), 13},
        {MarkdownBlock::listItem("1.", "a", 0), 13}, {MarkdownBlock::quote("a"), 13},
        {MarkdownBlock::code("a"), 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MarkdownBlockModel::textSize(c.block, 13), c.atStandardSize) << c.block.text.toStdString();
        // Sizes are offsets from the base, so raising it from 13 to 17 adds 4 to each kind.
        EXPECT_EQ(MarkdownBlockModel::textSize(c.block, 17), c.atStandardSize + 4);
    }
    MarkdownBlockModel model;
    // The default base is 13, and 13 times 1.1 is 14.3.
    EXPECT_DOUBLE_EQ(model.markerColumnWidth(), 14.3);
}

TEST(MarkdownBlockModelTest, RowsCarryTheBlocksWithOnlyEscapedRichText) {
    MarkdownBlockModel model;
    // Gives five rows: heading, bullet, numbered item, code and rule. The blank lines and the two
    // fences produce none of their own.
    model.setMarkdown(QStringLiteral("# Title <b>\n\n- **bold** & <img src=x>\n  2) two\n\n```\n<b>*kept*</b>\n```\n---\n"));

    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_EQ(role(model, 0, "kind"), "heading");
    EXPECT_EQ(role(model, 0, "level"), 1);
    EXPECT_EQ(role(model, 0, "textSize"), 20.0);
    EXPECT_FALSE(role(model, 0, "richText").toString().contains("<b>"));

    EXPECT_EQ(role(model, 1, "kind"), "listItem");
    EXPECT_EQ(role(model, 1, "marker"), "•");
    const QString item = role(model, 1, "richText").toString();
    EXPECT_TRUE(item.contains("<b>bold</b>")) << item.toStdString();
    // Markup typed in the document has to arrive as visible text, while the bold tag above comes
    // from the renderer.
    EXPECT_TRUE(item.contains("&amp; &lt;img src=x&gt;")) << item.toStdString();

    // The source says "2)", but the marker is rewritten with a full stop. Two leading spaces make
    // indent 1.
    EXPECT_EQ(role(model, 2, "marker"), "2.");
    EXPECT_EQ(role(model, 2, "indent"), 1);

    EXPECT_EQ(role(model, 3, "kind"), "code");
    EXPECT_EQ(role(model, 3, "plainText"), "<b>*kept*</b>");
    EXPECT_EQ(role(model, 3, "richText"), "");
    EXPECT_EQ(role(model, 3, "textSize"), 12.0);
    EXPECT_EQ(role(model, 4, "kind"), "rule");
}

TEST(MarkdownBlockModelTest, ANewBaseResizesEveryRow) {
    MarkdownBlockModel model;
    model.setMarkdown(QStringLiteral("# A\n\nb\n"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setBase(15);
    ASSERT_EQ(changed.size(), 1);
    // One signal has to span both blocks, rows 0 to 1.
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
    // A level 1 heading is 7 above the base: 15 + 7 = 22.
    EXPECT_EQ(role(model, 0, "textSize"), 22.0);
    EXPECT_DOUBLE_EQ(model.markerColumnWidth(), 16.5);
}

TEST(MarkdownBlockModelTest, AnEmptyDocumentHasNoRows) {
    MarkdownBlockModel model;
    // A null string equals the model's initial text, so setMarkdown returns early and the block
    // list stays as constructed.
    model.setMarkdown(QString());
    EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
}  // namespace brackenfold::app::consent
