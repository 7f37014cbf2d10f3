/*
 * Keeps rows and text bytes in separate lists of pieces. A text cell carries only an offset into
 * its own store's texts, so moving one between stores goes through copyOf.
 */
#include "platform/db/RowStore.h"

#include <algorithm>

RowStore::Cell *RowStore::append()
{
    const size_t inPiece = size_t(m_rows) % PieceRows;
    if (inPiece == 0) {
        m_pieces.emplace_back();
        // A list that fills a piece fills the next too: each is made whole at once.
        if (m_pieces.size() > 1)
            m_pieces.back().reserve(PieceRows * m_width);
    }
    std::vector<Cell> &piece = m_pieces.back();
    // The first piece has no reserve and may move as it grows, so a returned row pointer holds
    // only until the next append.
    piece.resize(piece.size() + m_width);
    ++m_rows;
    return piece.data() + inPiece * m_width;
}

void RowStore::truncate(int rows)
{
    if (rows >= m_rows)
        return;
    m_rows = rows;
    // Rounds up: 20000 rows keep 2 pieces, the last cut to 20000 - 16384 = 3616 rows; 0 rows keep
    // none.
    m_pieces.resize((size_t(rows) + PieceRows - 1) / PieceRows);
    if (!m_pieces.empty())
        m_pieces.back().resize((size_t(rows) - (m_pieces.size() - 1) * PieceRows) * m_width);
}

void RowStore::clear()
{
    m_rows = 0;
    m_pieces.clear();
    m_texts.clear();
}

quint64 RowStore::addText(const char *bytes, size_t size)
{
    if (m_texts.empty() || m_texts.back().size() + size > TextPiece) {
        // A text longer than a piece has one of its own.
        m_texts.emplace_back();
        if (m_texts.size() > 1)
            m_texts.back().reserve(std::max(size, TextPiece));
    }
    std::string &piece = m_texts.back();
    // Taken before the append, while size() is still where the text will start: byte 10 of the
    // second piece gives (1 << 32) | 10.
    const quint64 offset = (quint64(m_texts.size() - 1) << 32) | piece.size();
    piece.append(bytes, size);
    return offset;
}

RowStore::Cell RowStore::copyOf(const Cell &cell, const RowStore &from)
{
    Cell copy = cell;
    if (cell.kind == Cell::Text) {
        const std::string_view text = from.text(cell);
        copy.v.offset = addText(text.data(), text.size());
    }
    return copy;
}
