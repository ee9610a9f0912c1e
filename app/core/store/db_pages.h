#pragma once
// Reads the rows of an SQLite file straight from its pages, without SQLite: the way to get
// back what a damaged file still holds. SQLite stops at the first damaged page it meets (or
// reads a damaged table's tree short without a word); this reader reads every page on its
// own, so that a damaged page loses only the rows stored on it.
//
// It follows the documented file format: the 100-byte header, b-tree pages (interior and
// leaf, tables and indexes), records with their serial types, overflow chains, the free
// list, and the write-ahead log beside the file, whose committed frames replace the file's
// pages. A log frame that fails its checksum is left out alone (the frames after it are
// checked against the checksum stored in the frame before them), where SQLite would drop
// every frame from there on.
//
// Rows come from the trees that the schema names first; table leaf pages that no tree
// reaches (their parent page damaged) and that are not free are read after, as loose pages.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace db {

class PageFile {
public:
    // One column value of a row: NULL, an integer, a real, text (UTF-8) or a blob.
    struct Text {
        std::string utf8;
    };
    using Field = std::variant<std::monostate, std::int64_t, double, Text, QByteArray>;

    struct Row {
        std::int64_t rowid = 0;
        std::vector<Field> fields;
        // Found on a page that no tree of the schema reaches.
        bool loose = false;
    };

    struct SchemaEntry {
        std::string type;  // "table", "index", ...
        std::string name;
        std::uint32_t root = 0;
    };

    // Reads the file at path and its "-wal" beside it. Never throws for what the files hold;
    // a file that cannot be read at all yields a reader with no pages.
    explicit PageFile(const QString& path);

    // The file starts with SQLite's header (the first 16 bytes).
    bool hasHeader() const { return m_hasHeader; }
    std::uint32_t pageSize() const { return m_pageSize; }
    std::uint32_t pageCount() const { return m_pageCount; }
    // The header's user version (from the newest page 1), or nothing without a header.
    std::optional<std::int32_t> userVersion() const;
    // The log holds committed frames that SQLite would not read (a frame in the middle
    // fails its checksum): the file is damaged although SQLite opens it.
    bool walDamaged() const { return m_walDamaged; }

    // The schema's entries that could be read from page 1's tree.
    const std::vector<SchemaEntry>& schema() const { return m_schema; }

    // Every row of the table that the schema names, from its tree; then, when shape is given,
    // the rows of loose table pages that shape accepts (marked loose). Rows of one page come
    // in cell order. Pages that cannot be read are counted in damagedPages().
    using Shape = std::function<bool(const Row&)>;
    void readTable(const std::string& name, const std::function<void(Row&&)>& onRow,
                   const Shape& shape = {});

    // Pages that held a b-tree page header but could not be read whole.
    int damagedPages() const { return m_damaged; }

    // Called with (leaf pages read so far, pages in the file) every few thousand pages.
    void setProgress(std::function<void(int, int)> progress) { m_progress = std::move(progress); }

private:
    const unsigned char* page(std::uint32_t number) const;
    void readWal(const QString& path);
    void readSchema();
    void markFree();
    void claimTrees();
    void walkTree(std::uint32_t root, const std::function<void(Row&&)>* onRow);
    void readLeaf(std::uint32_t number, const std::function<void(Row&&)>& onRow, bool loose);
    bool cellPayload(std::uint32_t number, std::uint32_t offset, std::int64_t& rowid,
                     std::string& out) const;

    std::unique_ptr<QFile> m_file;
    std::unique_ptr<QFile> m_wal;
    std::vector<const unsigned char*> m_pages;  // index: page number - 1
    std::vector<unsigned char> m_state;         // per page: see the .cpp
    std::uint32_t m_pageSize = 0;
    std::uint32_t m_usable = 0;
    std::uint32_t m_pageCount = 0;
    bool m_hasHeader = false;
    bool m_walDamaged = false;
    bool m_claimed = false;
    int m_damaged = 0;
    int m_read = 0;
    std::function<void(int, int)> m_progress;
    std::vector<SchemaEntry> m_schema;
};

}  // namespace db
