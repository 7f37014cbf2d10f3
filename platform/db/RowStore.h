// The rows a dataset holds: a cell per field, and the bytes of its texts, in
// pieces that stay where they are. A list of a million films grows without a
// copy of what it holds, and a short list stays small.
#pragma once

#include <QtGlobal>

#include <string>
#include <string_view>
#include <vector>

class RowStore {
public:
    struct Cell {
        enum Kind : quint8 { Null, Integer, Real, Text };
        Kind kind = Null;
        quint32 size = 0; // bytes of a text
        union {
            qint64 integer;
            double real;
            quint64 offset; // of a text: its piece in the high half, where in it in the low
        } v{};
    };

    explicit RowStore(size_t width = 0) : m_width(width) {}

    size_t width() const { return m_width; }
    int rows() const { return m_rows; }
    const Cell *row(int row) const
    {
        return m_pieces[size_t(row) / PieceRows].data() + size_t(row) % PieceRows * m_width;
    }
    Cell *row(int row) { return m_pieces[size_t(row) / PieceRows].data() + size_t(row) % PieceRows * m_width; }
    // A new last row, its cells all NULL.
    Cell *append();
    // Keeps the first rows only; their texts stay.
    void truncate(int rows);
    void clear();

    // Keeps the bytes of a text; the offset its cell holds.
    quint64 addText(const char *bytes, size_t size);
    std::string_view text(const Cell &cell) const
    {
        return std::string_view(m_texts[size_t(cell.v.offset >> 32)]).substr(cell.v.offset & 0xffffffffu, cell.size);
    }
    // A text cell of this store holding the text another store's cell holds.
    Cell copyOf(const Cell &cell, const RowStore &from);

private:
    static constexpr size_t PieceRows = 16384;
    static constexpr size_t TextPiece = size_t(1) << 20;

    size_t m_width;
    int m_rows = 0;
    std::vector<std::vector<Cell>> m_pieces;
    std::vector<std::string> m_texts;
};
