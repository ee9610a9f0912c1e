/*
 * Builds a table of pointers to the newest copy of each page, taken from two memory-mapped files,
 * and then decodes table rows from those pages without trusting their structure. The constructor
 * fixes the page size, lays the log's committed pages down first, fills the gaps from the main
 * file, marks the free pages and reads the schema, in that order because each step uses what the
 * one before it set. Reading a table then runs from walkTree through readLeaf to cellPayload and
 * decodeRecord, and ends in the caller's callback. The per-page states are shared by these walks:
 * they keep free pages out and tell loose leaves from those a tree has claimed.
 */
#include "core/store/db_pages.h"

#include <cstring>

namespace db {

namespace {

// Per page: what reading the trees found it to be.
enum : unsigned char { kUnknown = 0, kTree = 1, kFree = 2 };

constexpr unsigned char kInteriorTable = 5;
constexpr unsigned char kLeafTable = 13;

std::uint32_t be16(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 8) | p[1];
}

std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}

// A variable-length integer of the file format; 0 bytes read when it runs past end.
int varint(const unsigned char* p, const unsigned char* end, std::uint64_t& out) {
    // Seven bits come from each of the first eight bytes and all eight from the ninth, 64 in all.
    // For example 0x81 0x00 gives (1 << 7) | 0 = 128 and reads 2 bytes.
    std::uint64_t v = 0;
    for (int i = 0; i < 9; ++i) {
        if (p + i >= end)
            return 0;
        if (i == 8) {
            out = (v << 8) | p[i];
            return 9;
        }
        v = (v << 7) | (p[i] & 0x7f);
        if (!(p[i] & 0x80)) {
            out = v;
            return i + 1;
        }
    }
    return 0;
}

std::uint64_t contentSize(std::uint64_t serial) {
    // The zeros at 8 and 9 are the constants 0 and 1, which take no body bytes; 10 and 11 never
    // count, as decodeRecord rejects them.
    static const std::uint64_t sizes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    if (serial < 12)
        return sizes[serial];
    // Even serials are blobs and odd ones text, so 18 and 19 both mean 3 bytes, and 12 and 13 are
    // the empty blob and the empty text.
    return (serial - 12) / 2;
}

// Decodes a record; false when its header and body do not add up.
bool decodeRecord(const std::string& payload, std::vector<PageFile::Field>& fields) {
    const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
    const auto* end = p + payload.size();
    std::uint64_t headerSize = 0;
    int n = varint(p, end, headerSize);
    // The header size counts its own varint, so it can't be smaller than the n bytes just read.
    if (n == 0 || headerSize < std::uint64_t(n) || headerSize > payload.size())
        return false;
    std::vector<std::uint64_t> serials;
    const unsigned char* h = p + n;
    const unsigned char* headerEnd = p + headerSize;
    std::uint64_t body = 0;
    while (h < headerEnd) {
        std::uint64_t s = 0;
        // Bounded by the header's end, not the payload's, so that a cut-off serial can't borrow
        // bytes from the body.
        const int m = varint(h, headerEnd, s);
        if (m == 0 || s == 10 || s == 11)
            return false;
        h += m;
        serials.push_back(s);
        body += contentSize(s);
        // Checked at each column: body is then at most the payload's size before the next
        // addition, and a huge serial can't wrap the sum around.
        if (body > payload.size())
            return false;
    }
    // An exact match is asked for, so spare bytes reject a record as missing ones do. The loop
    // below reads the values without bounds checks and relies on this.
    if (headerSize + body != payload.size())
        return false;
    const unsigned char* v = headerEnd;
    fields.clear();
    fields.reserve(serials.size());
    for (const std::uint64_t s : serials) {
        const std::uint64_t size = contentSize(s);
        if (s == 0) {
            fields.emplace_back(std::monostate{});
        } else if (s <= 6) {
            // Starting from all ones extends the sign of a short integer: the single byte 0xFE
            // becomes (-1 << 8) | 0xFE = -2.
            std::int64_t x = (v[0] & 0x80) ? -1 : 0;
            for (std::uint64_t i = 0; i < size; ++i)
                x = std::int64_t((std::uint64_t(x) << 8) | v[i]);
            fields.emplace_back(x);
        } else if (s == 7) {
            std::uint64_t bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = (bits << 8) | v[i];
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            fields.emplace_back(d);
        } else if (s == 8 || s == 9) {
            fields.emplace_back(std::int64_t(s == 9 ? 1 : 0));
        } else if (s % 2 == 0) {
            fields.emplace_back(QByteArray(reinterpret_cast<const char*>(v), qsizetype(size)));
        } else {
            fields.emplace_back(
                PageFile::Text{std::string(reinterpret_cast<const char*>(v), size)});
        }
        v += size;
    }
    return true;
}

// The log's running checksum over words in the byte order that its magic number names.
void walChecksum(bool bigEndian, const unsigned char* p, std::size_t size, std::uint32_t& s0,
                 std::uint32_t& s1) {
    // The second sum takes in the first one already updated, so the order of the two additions
    // matters. From 0 and 0, the words 1 and 2 give s0 = 1 and s1 = 2 + 1 = 3. Unsigned
    // wrap-around is part of the sum.
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::uint32_t a = 0;
        std::uint32_t b = 0;
        if (bigEndian) {
            a = be32(p + i);
            b = be32(p + i + 4);
        } else {
            std::memcpy(&a, p + i, 4);
            std::memcpy(&b, p + i + 4, 4);
        }
        s0 += a + s1;
        s1 += b + s0;
    }
}

bool validPageSize(std::uint32_t size) {
    // A power of two has a single bit set, so size & (size - 1) is 0 for it.
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

// Null when the file can't be opened, is empty or can't be mapped. The pointer is good only while
// the QFile object lives, which is why the class keeps both files as members beside the page
// pointers.
const unsigned char* mapped(QFile& file) {
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return nullptr;
    return file.map(0, file.size());
}

}  // namespace

PageFile::PageFile(const QString& path) {
    m_file = std::make_unique<QFile>(path);
    const unsigned char* data = mapped(*m_file);
    const std::uint64_t size = data ? std::uint64_t(m_file->size()) : 0;
    // The sixteenth byte compared is the literal's terminating zero, which belongs to the header.
    if (size >= 100 && std::memcmp(data, "SQLite format 3", 16) == 0) {
        std::uint32_t ps = be16(data + 16);
        // 65536 does not fit the two-byte field and is stored as 1.
        if (ps == 1)
            ps = 65536;
        // Byte 20 is the space reserved at each page's end. More than 480 bytes must stay usable,
        // which keeps the subtractions in cellPayload above zero; validPageSize goes first so that
        // ps - 480 can't wrap.
        if (validPageSize(ps) && data[20] < ps - 480) {
            m_hasHeader = true;
            m_pageSize = ps;
            m_usable = ps - data[20];
        }
    }
    // Comes before the file's own pages, which later fill only the slots still null, and before
    // the fallback size, so that the log can supply the page size when the header is unreadable.
    readWal(path + QStringLiteral("-wal"));
    if (!m_pageSize) {
        // Without a readable header the pages may still be whole: the usual size.
        m_pageSize = 4096;
        m_usable = 4096;
    }
    // The division drops a partial page at the file's end. Pages that neither the file nor the log
    // holds stay null, and page() passes that on.
    const std::uint64_t filePages = size / m_pageSize;
    if (m_pages.size() < filePages)
        m_pages.resize(filePages, nullptr);
    for (std::uint64_t i = 0; i < filePages; ++i)
        if (!m_pages[i])
            m_pages[i] = data + i * m_pageSize;
    m_pageCount = std::uint32_t(m_pages.size());
    m_state.assign(m_pages.size(), kUnknown);
    markFree();
    readSchema();
}

void PageFile::readWal(const QString& path) {
    m_wal = std::make_unique<QFile>(path);
    if (!m_wal->exists())
        return;
    const unsigned char* w = mapped(*m_wal);
    const std::uint64_t size = w ? std::uint64_t(m_wal->size()) : 0;
    if (size < 32)
        return;
    const std::uint32_t magic = be32(w);
    if (magic != 0x377f0682 && magic != 0x377f0683)
        return;
    const bool big = magic == 0x377f0683;
    const std::uint32_t ps = be32(w + 8);
    // With m_pageSize still 0 the log's size is taken; otherwise the two must agree, or the frames
    // would not fit the file's pages.
    if (!validPageSize(ps) || (m_pageSize && ps != m_pageSize))
        return;
    std::uint32_t s0 = 0;
    std::uint32_t s1 = 0;
    // The log header's checksum covers its first 24 bytes and is also the seed for the first
    // frame.
    walChecksum(big, w, 24, s0, s1);
    if (s0 != be32(w + 24) || s1 != be32(w + 28))
        return;
    if (!m_pageSize) {
        m_pageSize = ps;
        m_usable = ps;
    }
    // Each frame is checked against the checksum stored in the one before it, so that one
    // damaged frame does not hide the frames after it.
    std::uint32_t prev0 = s0;
    std::uint32_t prev1 = s1;
    bool chainWhole = true;
    std::vector<std::pair<std::uint32_t, const unsigned char*>> pending;
    // A frame is a 24-byte header and one page: with 4096-byte pages the frames start at 32, 4152,
    // 8272 and so on. A frame cut off at the end is not read.
    for (std::uint64_t at = 32; at + 24 + ps <= size; at += 24 + ps) {
        const unsigned char* f = w + at;
        if (be32(f + 8) != be32(w + 16) || be32(f + 12) != be32(w + 20))
            break;  // a frame of an earlier round of the log
        std::uint32_t c0 = prev0;
        std::uint32_t c1 = prev1;
        walChecksum(big, f, 8, c0, c1);
        walChecksum(big, f + 24, ps, c0, c1);
        const bool whole = c0 == be32(f + 16) && c1 == be32(f + 20);
        // Taken from the frame's stored values even when they did not match, which lets the next
        // frame be judged on its own.
        prev0 = be32(f + 16);
        prev1 = be32(f + 20);
        const std::uint32_t number = be32(f);
        // A frame left out here can't commit either, even if its commit field is set; the pages
        // waiting in pending then go in with the next whole commit frame.
        if (!whole || number == 0) {
            chainWhole = false;
            continue;
        }
        pending.emplace_back(number, f + 24);
        // Non-zero only in a transaction's last frame, where it is the database's size in pages.
        // Frames after the last commit stay in pending and are dropped on return.
        const std::uint32_t commit = be32(f + 4);
        if (commit == 0)
            continue;
        // Set only when a commit follows the bad frame, so damage in the log's uncommitted tail
        // does not count.
        if (!chainWhole)
            m_walDamaged = true;
        if (m_pages.size() < commit)
            m_pages.resize(commit, nullptr);
        // In log order, so the later copy of a page replaces the earlier one.
        for (const auto& [n, data] : pending)
            if (n <= m_pages.size())
                m_pages[n - 1] = data;
        pending.clear();
    }
}

const unsigned char* PageFile::page(std::uint32_t number) const {
    if (number == 0 || number > m_pages.size())
        return nullptr;
    return m_pages[number - 1];
}

std::optional<std::int32_t> PageFile::userVersion() const {
    const unsigned char* first = page(1);
    // Tests the page itself, not m_hasHeader, which speaks of the main file alone: page 1 may come
    // from the log.
    if (!first || std::memcmp(first, "SQLite format 3", 16) != 0)
        return std::nullopt;
    return std::int32_t(be32(first + 60));
}

void PageFile::markFree() {
    const unsigned char* first = page(1);
    if (!m_hasHeader || !first)
        return;
    std::uint32_t trunk = be32(first + 32);
    // The count of pages bounds the walk, and a trunk already marked free ends it, so a list that
    // loops back stops.
    std::uint32_t guard = m_pageCount;
    while (trunk && guard-- > 0) {
        const unsigned char* t = page(trunk);
        if (!t || m_state[trunk - 1] == kFree)
            break;
        m_state[trunk - 1] = kFree;
        const std::uint32_t n = be32(t + 4);
        // A trunk holds the next trunk's number, a count and then the leaf numbers, 4 bytes each:
        // 4096 usable bytes have room for (4096 - 8) / 4 = 1022. A larger count means damage, and
        // the rest of the list is given up.
        if (n > (m_usable - 8) / 4)
            break;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t leaf = be32(t + 8 + 4 * i);
            if (leaf >= 1 && leaf <= m_pageCount)
                m_state[leaf - 1] = kFree;
        }
        trunk = be32(t);
    }
}

void PageFile::readSchema() {
    if (!page(1))
        return;
    const std::function<void(Row &&)> take = [this](Row&& row) {
        if (row.fields.size() != 5)
            return;
        const auto* type = std::get_if<Text>(&row.fields[0]);
        const auto* name = std::get_if<Text>(&row.fields[1]);
        const auto* root = std::get_if<std::int64_t>(&row.fields[3]);
        // A root of 0 is let through, as entries such as views have no tree; the table walks skip
        // it later.
        if (!type || !name || !root || *root < 0 || *root > std::int64_t(m_pageCount))
            return;
        m_schema.push_back({type->utf8, name->utf8, std::uint32_t(*root)});
    };
    walkTree(1, &take);
}

// The caller must pass an existing page and an offset below m_usable. On false, rowid and out may
// already be partly filled and are not to be used.
bool PageFile::cellPayload(std::uint32_t number, std::uint32_t offset, std::int64_t& rowid,
                           std::string& out) const {
    const unsigned char* p = page(number);
    const unsigned char* end = p + m_usable;
    const unsigned char* c = p + offset;
    std::uint64_t size = 0;
    std::uint64_t key = 0;
    int n = varint(c, end, size);
    if (n == 0)
        return false;
    c += n;
    n = varint(c, end, key);
    if (n == 0)
        return false;
    c += n;
    rowid = std::int64_t(key);
    // No record is larger than the whole file.
    if (size > std::uint64_t(m_pageCount) * m_usable)
        return false;
    // Up to x bytes stay in the leaf; beyond that the split is chosen to fill the overflow pages.
    // With 4096 usable bytes x = 4061 and m = 489. A size of 5000 gives k = 489 + 4511 % 4092 =
    // 908, so 908 bytes stay and 4092 fill one overflow page. A size of 4500 gives k = 4500, above
    // x, so only 489 stay.
    const std::uint64_t x = m_usable - 35;
    std::uint64_t local = size;
    if (size > x) {
        const std::uint64_t m = ((std::uint64_t(m_usable) - 12) * 32 / 255) - 23;
        const std::uint64_t k = m + ((size - m) % (m_usable - 4));
        local = k <= x ? k : m;
    }
    // A spilled payload is followed by the 4-byte number of its first overflow page, which must
    // fit too.
    if (c + local > end || (local < size && c + local + 4 > end))
        return false;
    out.assign(reinterpret_cast<const char*>(c), local);
    if (local == size)
        return true;
    std::uint32_t next = be32(c + local);
    std::uint64_t left = size - local;
    // Ends an overflow chain that runs in a circle.
    std::uint32_t guard = m_pageCount;
    while (left > 0) {
        const unsigned char* o = page(next);
        if (!o || guard-- == 0)
            return false;
        const std::uint64_t take = std::min<std::uint64_t>(left, m_usable - 4);
        out.append(reinterpret_cast<const char*>(o + 4), take);
        left -= take;
        next = be32(o);
    }
    return true;
}

void PageFile::readLeaf(std::uint32_t number, const std::function<void(Row&&)>& onRow, bool loose) {
    const unsigned char* p = page(number);
    if (m_progress && ++m_read % 4096 == 0)
        m_progress(m_read, int(m_pageCount));
    const std::uint32_t h = number == 1 ? 100 : 0;
    const std::uint32_t cells = be16(p + h + 3);
    // The end of the cell pointer array; a cell that claims to start before it is damaged.
    const std::uint32_t first = h + 8 + 2 * cells;
    if (first > m_usable) {
        ++m_damaged;
        return;
    }
    bool whole = true;
    Row row;
    row.loose = loose;
    std::string payload;
    for (std::uint32_t i = 0; i < cells; ++i) {
        const std::uint32_t offset = be16(p + h + 8 + 2 * i);
        if (offset < first || offset >= m_usable ||
            !cellPayload(number, offset, row.rowid, payload) ||
            !decodeRecord(payload, row.fields)) {
            // Only this cell is lost; the page counts once as damaged, however many of its cells
            // fail.
            whole = false;
            continue;
        }
        onRow(std::move(row));
        // The callback may have moved the fields out, so the next cell starts from a new row.
        row = Row();
        row.loose = loose;
    }
    if (!whole)
        ++m_damaged;
}

void PageFile::walkTree(std::uint32_t root, const std::function<void(Row&&)>* onRow) {
    std::vector<std::uint32_t> stack{root};
    // Indexed by page number, hence the one extra slot. It stops circles and pages with two
    // parents within this walk, while m_state outlives it. The page() test below comes first
    // because it also rejects numbers out of range.
    std::vector<bool> seen(m_pageCount + 1, false);
    while (!stack.empty()) {
        const std::uint32_t number = stack.back();
        stack.pop_back();
        const unsigned char* p = page(number);
        if (!p || seen[number] || m_state[number - 1] == kFree)
            continue;
        seen[number] = true;
        const std::uint32_t h = number == 1 ? 100 : 0;
        const unsigned char type = p[h];
        if (type == kLeafTable) {
            m_state[number - 1] = kTree;
            if (onRow)
                readLeaf(number, *onRow, false);
            continue;
        }
        if (type != kInteriorTable) {
            ++m_damaged;
            continue;
        }
        m_state[number - 1] = kTree;
        const std::uint32_t cells = be16(p + h + 3);
        const std::uint32_t first = h + 12 + 2 * cells;
        if (first > m_usable) {
            ++m_damaged;
            continue;
        }
        // Children in key order: the right-most last, so pushed first.
        stack.push_back(be32(p + h + 8));
        // Counts down so that the first cell's child is popped first: children A, B and right-most
        // C are pushed as C, B, A.
        for (std::uint32_t i = cells; i-- > 0;) {
            const std::uint32_t offset = be16(p + h + 12 + 2 * i);
            // A bad child pointer loses only its subtree, whose leaves readTable may still find as
            // loose pages.
            if (offset < first || offset + 4 > m_usable)
                continue;
            stack.push_back(be32(p + offset));
        }
    }
}

// Walks the trees of all tables, not just the one asked for, so that their leaves are not later
// taken for loose ones. The damage count is put back, since readTable counts the same pages when
// it reads them.
void PageFile::claimTrees() {
    if (m_claimed)
        return;
    m_claimed = true;
    const int damaged = m_damaged;
    for (const SchemaEntry& e : m_schema)
        if (e.type == "table" && e.root > 0)
            walkTree(e.root, nullptr);
    m_damaged = damaged;
}

void PageFile::readTable(const std::string& name, const std::function<void(Row&&)>& onRow,
                         const Shape& shape) {
    claimTrees();
    for (const SchemaEntry& e : m_schema)
        if (e.type == "table" && e.name == name && e.root > 0)
            walkTree(e.root, &onRow);
    if (!shape)
        return;
    const std::function<void(Row &&)> keep = [&](Row&& row) {
        if (shape(row))
            onRow(std::move(row));
    };
    const int damaged = m_damaged;
    // Page 1 is left out, as it starts with the file header. Loose leaves keep the state kUnknown,
    // so a later call for another table can offer them to its own shape.
    for (std::uint32_t n = 2; n <= m_pageCount; ++n) {
        const unsigned char* p = page(n);
        if (p && m_state[n - 1] == kUnknown && p[0] == kLeafTable)
            readLeaf(n, keep, true);
    }
    // Loose pages of other tables are no damage of this one.
    m_damaged = damaged;
}

}  // namespace db
