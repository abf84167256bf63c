/*
 * Runs input forms for the firmware behind one service number: the low byte of C picks an
 * operation and C.A brings back its answer. Operation 1 unpacks a form string into the shared
 * buffer, 2 to 4 take its texts off the stack, 5 reads the form and draws it, 6 polls for one key,
 * and 7 hands back the results. One Form kept by the service carries the state between these
 * calls, so they must come in that order. Operations 8 and 9 stand apart and build a list from
 * stack objects, size first. The helpers read objects straight from memory and tell them apart by
 * the address of their prolog.
 */
#include "FormServices.h"

#include "LibraryServices.h"

#include <KalLiterals.h>

#include <Cpu.h>
#include <Io.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace firmware {

namespace {

// Addresses are 20 bits, five nibbles; sums wrap round through this mask.
constexpr uint32_t Mask = 0xFFFFF;
constexpr int HeaderNibbles = 14;       // Y offset 3, current field 2, counts 2 + 2, offset 5
constexpr int TitleBarNibbles = 232;    // the room the unpacked string keeps for the title bar
constexpr int MaxFormObjects = 64;      // labels or fields of one form
constexpr size_t MaxTyped = 24;         // characters typed into one field
constexpr int HelpRow = corvid::DisplayHeight - 6;
constexpr int TitleRows = 7;

// The lowest address holds the least significant nibble, so the loop starts at the far end:
// nibbles 3, 2, 1 read as 0x123.
uint32_t nibbles(const FirmwareMemory& m, uint32_t address, int count)
{
    uint32_t v = 0;
    for (int i = count - 1; i >= 0; --i)
        v = v * 16 + m.nibble((address + uint32_t(i)) & Mask);
    return v;
}

// The reverse of nibbles(): 0x123 in five nibbles goes out as 3, 2, 1, 0, 0. Digits above count
// are dropped.
void put(std::vector<uint8_t>& out, uint32_t v, int count)
{
    for (int i = 0; i < count; ++i, v >>= 4)
        out.push_back(uint8_t(v & 15));
}

std::string chars(const FirmwareMemory& m, uint32_t at, uint32_t count)
{
    std::string s;
    // The limit of 256 characters bounds the read when a length taken from memory is garbage.
    for (uint32_t k = 0; k < count && k < 256; ++k)
        s += char(nibbles(m, at + 2 * k, 2));
    return s;
}

class CpuMemory : public FirmwareMemory {
public:
    explicit CpuMemory(const corvid::Bus& bus) : bus_(bus) {}
    // Masking here lets callers add offsets without wrapping the sum themselves.
    uint8_t nibble(uint32_t address) const override { return bus_.read(address & Mask); }

private:
    const corvid::Bus& bus_;
};

// Replaces the low 20 bits and keeps the rest of the register, which may hold values of the
// firmware's own.
void setA(uint64_t& reg, uint32_t v) { reg = (reg & ~uint64_t(Mask)) | (v & Mask); }

// The prologs the runtime tells apart, read once from the word table.
struct Prologs {
    // truePtr and falsePtr are addresses of whole objects and are compared with stack or field
    // pointers; semi is the word that closes a composite. The others are compared with an object's
    // first word.
    uint32_t bint, cstr, list, arry, semi, truePtr, falsePtr, real;
    explicit Prologs(const FirmwareMemory& m)
        : bint(wordAddress(m, "DOBINT")), cstr(wordAddress(m, "DOCSTR")), list(wordAddress(m, "DOLIST")),
          arry(wordAddress(m, "DOARRY")), semi(wordAddress(m, "SEMI")), truePtr(wordAddress(m, "TRUE")),
          falsePtr(wordAddress(m, "FALSE")), real(wordAddress(m, "DOREAL"))
    {
    }
};

// Element `index` (from 1) of an array of strings at `array`.
std::optional<std::string> arrayString(const FirmwareMemory& m, const Prologs& p, uint32_t array, uint32_t index)
{
    // The array's words are prolog, size, element prolog, number of dimensions and element count,
    // so the elements start at 25. Anything but a one-dimensional array of strings is refused.
    if (m.word(array) != p.arry || m.word(array + 10) != p.cstr || m.word(array + 15) != 1)
        return std::nullopt;
    const uint32_t count = m.word(array + 20);
    if (index == 0 || index > count)
        return std::nullopt;
    uint32_t at = array + 25;
    // The size field counts itself but not the prolog before it, hence the extra 5.
    const uint32_t end = array + 5 + m.word(array + 5);
    // Elements differ in length, so the ones before index must be stepped over one by one. A
    // length below 5 could not even cover its own field, and one past the end means a damaged
    // array; both end the search.
    for (uint32_t i = 1; i < index; ++i) {
        const uint32_t length = m.word(at);
        if (length < 5 || at + length > end)
            return std::nullopt;
        at += length;
    }
    const uint32_t length = m.word(at);
    if (length < 5 || at + length > end)
        return std::nullopt;
    // Elements carry no prolog, just a length that counts its own five nibbles: 11 gives (11 - 5)
    // / 2 = 3 characters.
    return chars(m, at + 5, (length - 5) / 2);
}

// A library object's message array (0 when it has none).
uint32_t libraryMessages(const FirmwareMemory& m, uint32_t library)
{
    const uint32_t count = nibbles(m, library + 10, 2);
    // A nonzero count lengthens the header by two nibbles a unit and two more; zero adds nothing.
    // With a count of 3, after is library + 20 and the message field is library + 28.
    const uint32_t after = library + 12 + (count ? 2 * count + 2 : 0);
    const uint32_t field = after + 8;
    // The field holds an offset from its own address, not from the start of the library.
    return m.word(field) == 0 ? 0 : (field + m.word(field)) & Mask;
}

// One label or field of the running form.
struct Item {
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = true;
    std::string text;             // a label's caption, a field's help
    uint32_t init = 0;            // a field's value: its init value, or what a check or a choice made it
    int type = 2;                 // 0 choose, 1 check, 2 text, 3 choose or edit
    // Addresses of the choices in memory, not copies.
    std::vector<uint32_t> choices;
    // -1 when no choice matches init; the next key then steps to entry 0.
    int choice = -1;
    bool edited = false;          // a field the user typed into
    std::string typed;
};

// Lives across service calls. The init values and choices are bare addresses, so the objects they
// point at must stay where they are from start to finish. results runs parallel to fields once
// collectResults has filled it.
struct Form {
    bool active = false;
    // Stays empty until a message number is seen; until then no binary in a field is taken for a
    // message.
    std::optional<uint32_t> library;    // the library of the form's message numbers
    std::string title;
    std::vector<std::string> labelTexts, helpTexts;
    std::vector<Item> labels, fields;
    size_t current = 0;
    std::vector<uint8_t> created;       // new objects handed back, one after the other
    std::vector<std::optional<uint32_t>> results;   // offset into created, or nothing: the init value
};

std::optional<uint32_t> bintAt(const FirmwareMemory& m, const Prologs& p, uint32_t object)
{
    if (m.word(object) != p.bint)
        return std::nullopt;
    return m.word(object + 5);
}

// Where a choose field's list stands at the start: at its init value, so that
// the first key takes the choice after the one the form shows.
int initialChoice(const FirmwareMemory& m, const Prologs& p, const Item& field)
{
    // A choice matches by address or, for binaries, by value, since equal numbers may lie at
    // different addresses. With choices 10, 20, 30 and init 20 the result is 1, and the next key
    // shows 30.
    const std::optional<uint32_t> initValue = bintAt(m, p, field.init);
    for (size_t i = 0; i < field.choices.size(); ++i) {
        const uint32_t choice = field.choices[i];
        if (choice == field.init || (initValue && bintAt(m, p, choice) == initValue))
            return int(i);
    }
    return -1;
}

std::string messageOrString(const FirmwareMemory& m, const Prologs& p, uint32_t object, Form& form)
{
    // The size at offset 5 includes its own five nibbles, so they come off before halving.
    if (m.word(object) == p.cstr)
        return chars(m, object + 10, (m.word(object + 5) - 5) / 2);
    if (const auto n = bintAt(m, p, object)) {
        // A message number is the library number times 256 plus the message's index: 0x30105 is
        // message 5 of library 0x301. Besides returning the text, this records the library for the
        // form's values.
        form.library = *n >> 8;
        return messageText(m, *n).value_or("MSG " + std::to_string(*n));
    }
    return {};
}

// Reads label and field records of an unpacked form string.
bool readItems(const FirmwareMemory& m, uint32_t body, uint32_t end, Form& form)
{
    const uint32_t labelCount = nibbles(m, body + 5, 2), fieldCount = nibbles(m, body + 7, 2);
    // Refuses counts that garbage in place of a form would give, before any record is read.
    if (labelCount > MaxFormObjects || fieldCount > MaxFormObjects)
        return false;
    // The records follow the 14 header nibbles and the 232 kept for the title bar, labels first
    // and then fields.
    uint32_t at = body + HeaderNibbles + TitleBarNibbles;
    form.labels.clear();
    form.fields.clear();
    for (uint32_t i = 0; i < labelCount + fieldCount; ++i) {
        // The last nibble read from a field record, the end of its width, is at offset 18, so 19
        // must fit.
        if (at + 19 > end)
            return false;
        const bool field = i >= labelCount;
        Item item;
        item.visible = m.nibble(at) != 0;
        const uint32_t length = nibbles(m, at + 1, 5);
        item.y = int(nibbles(m, at + 6, 3));
        item.x = int(nibbles(m, at + 9, 2));
        // A field record has one nibble more than a label record before its size data.
        const uint32_t grob = at + 11 + (field ? 1 : 0);
        item.height = int(nibbles(m, grob + 2, 3));
        item.width = int(nibbles(m, grob + 5, 2));
        // The length starts counting after the visibility nibble, so a record takes 1 + length in
        // all.
        if (length < 5 || at + 1 + length > end)
            return false;
        (field ? form.fields : form.labels).push_back(item);
        at += 1 + length;
    }
    return true;
}

// The items of a list: pointer words lead to their objects, inline objects stand for themselves.
std::optional<std::vector<uint32_t>> listItems(const FirmwareMemory& m, const Prologs& p, uint32_t list)
{
    if (m.word(list) != p.list)
        return std::nullopt;
    std::vector<uint32_t> items;
    uint32_t at = list + 5;
    // The list has no count; it ends at the SEMI pointer.
    while (m.word(at) != p.semi) {
        const auto size = objectSize(m, at);
        // An element whose end cannot be told, or a list running on past some 8 * 64 = 512 items,
        // gives no result instead of an endless walk.
        if (!size || items.size() > 8 * MaxFormObjects)
            return std::nullopt;
        // A five-nibble element whose word lies outside the prolog range 0x02000 to 0x02FFF is a
        // pointer and is followed one step. Any other element is represented by its own address
        // inside the list.
        items.push_back(*size == 5 && (m.word(at) < 0x02000 || m.word(at) >= 0x03000) ? m.word(at) : at);
        at += *size;
    }
    return items;
}

void invertRect(corvid::Bus& bus, int x, int y, int w, int h)
{
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) {
            if (xx < 0 || yy < 0 || xx >= corvid::DisplayWidth || yy >= corvid::DisplayHeight)
                continue;
            // One nibble holds four pixels, the leftmost in bit 0: x = 6 is bit 2 of the second
            // nibble in its row.
            const uint32_t address = corvid::DisplayBase + uint32_t(yy * corvid::DisplayRowNibbles + xx / 4);
            bus.write(address, uint8_t(bus.read(address) ^ (1 << (xx % 4))));
        }
}

std::string valueText(const FirmwareMemory& m, const Form& form, const Item& field)
{
    // Typed text takes precedence over the init value; the underscore marks where the next
    // character goes.
    if (field.edited)
        return field.typed + "_";
    if (field.init == 0)
        return {};
    return shownValue(m, field.init, field.type, form.library);
}

void draw(corvid::Bus& bus, const FirmwareMemory& m, const Form& form)
{
    // The whole display is cleared and drawn again on each call, so nothing from an earlier state
    // of the form needs erasing.
    for (uint32_t i = 0; i < corvid::DisplayNibbles; ++i)
        bus.write(corvid::DisplayBase + i, 0);
    // The title bar: inverted, the title centred.
    invertRect(bus, 0, 0, corvid::DisplayWidth, TitleRows);
    // At 4 pixels a character a title of 10 takes 40 pixels. The count stops at 32, so a longer
    // title is placed as if it had 32.
    const int titleWidth = int(std::min<size_t>(form.title.size(), 32)) * 4;
    // The bar is already dark, so the letters are drawn by turning pixels off; this must follow
    // the inversion.
    drawTextAt(bus, std::max(0, (corvid::DisplayWidth - titleWidth) / 2), 1, form.title, false);
    for (size_t i = 0; i < form.labels.size(); ++i) {
        const Item& l = form.labels[i];
        if (l.visible && i < form.labelTexts.size())
            drawTextAt(bus, l.x, l.y, form.labelTexts[i]);
    }
    for (size_t i = 0; i < form.fields.size(); ++i) {
        const Item& f = form.fields[i];
        if (!f.visible)
            continue;
        // A field with little or no size of its own still gets room for one line of the font and
        // its frame.
        const int w = std::max(f.width, 8), h = std::max(f.height, 7);
        // A frame under the field, its value inside.
        for (int xx = f.x; xx < f.x + w; ++xx)
            setPixel(bus, xx, f.y + h - 1, true);
        // The value is cut to what fits: a width of 41 leaves (41 - 1) / 4 = 10 characters, and at
        // least one is shown.
        drawTextAt(bus, f.x + 1, f.y + 1, valueText(m, form, f).substr(0, size_t(std::max(1, (w - 1) / 4))));
        if (i == form.current) {
            // Inverting comes after the value is drawn so that its text turns light on dark; h - 1
            // leaves out the frame row.
            invertRect(bus, f.x, f.y, w, h - 1);
            if (i < form.helpTexts.size())
                drawTextAt(bus, 0, HelpRow, form.helpTexts[i]);
        }
    }
}

// The new objects the form hands back: a number typed becomes a real, any
// other text a string; a message reference left in a field (its init value or
// the choice taken) becomes the string of its text.
void collectResults(const FirmwareMemory& m, Form& form)
{
    form.created.clear();
    form.results.clear();
    for (const Item& f : form.fields) {
        const bool typed = f.edited && !f.typed.empty();
        // Typed text rules out a message, and without a known library no binary can be told for
        // one.
        const auto message = typed || f.init == 0 || !form.library ? std::nullopt
                                                                   : messageReference(m, f.init, *form.library);
        // An empty result tells operation 7 to push the field's init pointer itself.
        if (!typed && !message) {
            form.results.push_back(std::nullopt);
            continue;
        }
        // The offset is taken before the object is appended, so it points at the object's prolog.
        form.results.push_back(uint32_t(form.created.size()));
        // Text such as ABC gives no real and goes to the string branch, as does a message.
        if (const auto body = typed ? realObjectBody(f.typed) : std::nullopt) {
            put(form.created, wordAddress(m, "DOREAL"), 5);
            form.created.insert(form.created.end(), body->begin(), body->end());
        } else {
            const std::vector<uint8_t> s = stringObject(m, typed ? f.typed : *message);
            form.created.insert(form.created.end(), s.begin(), s.end());
        }
    }
}

// A list element's room: a ROM object (or one whose end cannot be told) by
// pointer, any other object copied whole.
uint32_t listElementSize(const FirmwareMemory& m, uint32_t object)
{
    // Five nibbles are the room of one pointer.
    if (object < 0x80000)
        return 5;
    const auto size = objectSize(m, object);
    return size && *size > 5 && *size < 0x10000 ? *size : 5;
}

void push(corvid::Cpu& cpu, uint32_t object)
{
    // The stack grows toward lower addresses, so D1 moves down one five-nibble slot before the
    // write.
    cpu.state.d1 = (cpu.state.d1 - 5) & Mask;
    cpu.bus.writeNibbles(cpu.state.d1, object, 5);
}

} // namespace

// The key down, as a character: '\t' Tab, '\r' Enter, 0 none. In a check
// field any other key turns it over, in a choose field it takes the next
// choice of its list; text fields (and choose-or-edit ones) take the text.
char formKeyDown(corvid::Io& io)
{
    struct Key {
        uint8_t line, bit;
        char c;
    };
    // The order sets the priority when several keys are down: digits come before letters, and Tab
    // and Enter are last.
    static const Key keys[] = {
        {3, 0, '0'}, {3, 1, '1'}, {2, 1, '2'}, {1, 1, '3'}, {3, 2, '4'}, {2, 2, '5'}, {1, 2, '6'}, {3, 3, '7'},
        {2, 3, '8'}, {1, 3, '9'}, {2, 0, '.'}, {1, 0, ' '}, {0, 2, '-'}, {0, 1, '+'}, {0, 3, '*'}, {5, 0, 'A'},
        {5, 1, 'B'}, {5, 2, 'C'}, {5, 3, 'D'}, {5, 4, 'E'}, {5, 5, 'F'}, {5, 7, 'G'}, {4, 7, 'H'}, {3, 7, 'I'},
        {2, 7, 'J'}, {1, 7, 'K'}, {0, 7, 'L'}, {4, 6, 'M'}, {3, 6, 'N'}, {2, 6, 'O'}, {1, 6, 'P'}, {4, 5, 'Q'},
        {3, 5, 'R'}, {2, 5, 'S'}, {1, 5, 'T'}, {0, 5, 'U'}, {4, 4, 'V'}, {3, 4, 'W'}, {2, 4, 'X'}, {1, 4, 'Y'},
        {0, 4, 'Z'}, {7, 3, '\t'}, {0, 0, '\r'},
    };
    // Each key is looked at by its own bit, so that a key typed and already
    // let go by the host is held for the firmware until its turn here.
    for (const Key& k : keys)
        if (io.readKey(k.line, k.bit))
            return k.c;
    return 0;
}

// Tells an object's size by the skip handler that its prolog names, so prologs sharing a handler
// need no case of their own. No value means that the end cannot be told.
std::optional<uint32_t> objectSize(const FirmwareMemory& m, uint32_t at)
{
    // The skip handlers of four prologs stand for the four ways objects end.
    const uint32_t skfix = m.word(wordAddress(m, "DOBINT") - 5), skchain = m.word(wordAddress(m, "DOCSTR") - 5),
                   skcomp = m.word(wordAddress(m, "DOLIST") - 5), skidnt = m.word(wordAddress(m, "DOIDNT") - 5),
                   semi = wordAddress(m, "SEMI");
    // Counts the objects met in the whole walk; with the depth limit it ends the recursion on
    // garbage memory.
    int count = 0;
    std::function<std::optional<uint32_t>(uint32_t, int)> size = [&](uint32_t a, int depth) -> std::optional<uint32_t> {
        const uint32_t prolog = m.word(a);
        // A word outside the prolog range is a pointer, five nibbles long whatever it points at.
        if (prolog < 0x02000 || prolog >= 0x03000)
            return 5;
        if (depth > 32 || ++count > 4096)
            return std::nullopt;
        // The two words just below a prolog's address are its parameter and, next to the prolog,
        // its skip handler.
        const uint32_t handler = m.word(prolog - 5), parameter = m.word(prolog - 10);
        // For a fixed-size object the parameter is already the whole size, prolog included.
        if (handler == skfix)
            return parameter;
        // The size field leaves out the prolog: a string of 3 characters has 11 there and takes 16
        // nibbles.
        if (handler == skchain)
            return 5 + m.word(a + 5);
        // Prolog 5, character count 2, then two nibbles a character: a one-letter name takes 9.
        if (handler == skidnt)
            return 7 + 2 * nibbles(m, a + 5, 2);
        // Composites hold no size, so their elements are measured in turn up to SEMI. The closing
        // pointer counts too, which makes an empty list 10 nibbles.
        if (handler == skcomp) {
            uint32_t p = a + 5;
            while (m.word(p) != semi) {
                const auto s = size(p, depth + 1);
                if (!s)
                    return std::nullopt;
                p += *s;
            }
            return p + 5 - a;
        }
        return std::nullopt;
    };
    return size(at, 0);
}

std::optional<std::vector<uint8_t>> realObjectBody(const std::string& text)
{
    const auto digits = kal::realNibbles(text);
    // The first character must be a digit, a minus sign or a point, so +5 stays text.
    if (!digits || text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '.'))
        return std::nullopt;
    // The hex digits become nibble values, A being 10. The prolog is not included; the caller puts
    // it in front.
    std::vector<uint8_t> body;
    for (char c : *digits)
        body.push_back(uint8_t(c <= '9' ? c - '0' : c - 'A' + 10));
    return body;
}

std::optional<std::vector<uint8_t>> unpackForm(const FirmwareMemory& m, uint32_t address)
{
    const Prologs p(m);
    if (m.word(address) != p.cstr)
        return std::nullopt;
    const uint32_t length = m.word(address + 5);
    // The least length covers the length field, the declared size and the header, 24 nibbles in
    // all.
    if (length < 5 + 5 + HeaderNibbles || length > 0x20000)
        return std::nullopt;
    const uint32_t body = address + 10, end = address + 5 + length;
    // The unpacked size the string promises, counting the header and the title bar's room.
    const uint32_t declared = m.word(body);
    std::vector<uint8_t> out;
    out.reserve(declared);
    for (uint32_t i = 0; i < uint32_t(HeaderNibbles); ++i)
        out.push_back(m.nibble(body + 5 + i));
    // The packed string leaves this room out, so it is put in here; the record offsets in
    // readItems count on it.
    out.insert(out.end(), size_t(TitleBarNibbles), 0);
    // A nonzero nibble stands for itself; a zero is followed by the run's length less one. So 3,
    // 0, 4, 7 unpacks to 3, five zeros and 7. A zero at the very end counts as one.
    for (uint32_t at = body + 5 + HeaderNibbles; at < end; ++at) {
        const uint8_t n = m.nibble(at);
        if (n != 0) {
            out.push_back(n);
            continue;
        }
        const uint32_t run = at + 1 < end ? m.nibble(at + 1) + 1u : 1u;
        out.insert(out.end(), run, 0);
        ++at;
        // Stops as soon as a run overshoots, without unpacking the rest.
        if (out.size() > declared)
            return std::nullopt;
    }
    // A size other than the declared one means that the input was no packed form, and the result
    // is dropped.
    if (out.size() != declared)
        return std::nullopt;
    return out;
}

std::optional<std::string> messageText(const FirmwareMemory& m, uint32_t number)
{
    const Prologs p(m);
    const uint32_t library = number >> 8, index = number & 0xFF;
    // Each entry in port 0 starts with its size, which leads to the next, then the library number,
    // then the library object at offset 10. A size too small or reaching past the port ends the
    // walk.
    for (uint32_t at = Port0Base; at + 10 <= Port0End;) {
        const uint32_t size = m.word(at);
        if (size < 10 || at + size + 5 > Port0End)
            break;
        if (m.word(at + 5) == library) {
            const uint32_t messages = libraryMessages(m, at + 10);
            // A library that has a message table settles the answer, even when the index is not in
            // it; one without a table leaves the search to the program's own arrays.
            if (messages != 0)
                return arrayString(m, p, messages, index);
            break;
        }
        at += size;
    }
    // A program keeps its message table among its objects.
    for (uint32_t at = LinkBase; at + 25 < LinkBase + ProgramRoom; ++at)
        if (m.word(at) == p.arry && m.word(at + 10) == p.cstr && m.word(at + 15) == 1)
            if (auto text = arrayString(m, p, at, index))
                return text;
    return std::nullopt;
}

std::optional<std::string> messageReference(const FirmwareMemory& m, uint32_t object, uint32_t library)
{
    // ROM objects (ONE, TEN ...) are the firmware's own numbers, never a form's message.
    if ((object & Mask) < RamStart)
        return std::nullopt;
    const Prologs p(m);
    const auto number = bintAt(m, p, object);
    // The library part must match, so an ordinary number such as 5 in a form of library 0x301
    // still shows as 5.
    if (!number || *number >> 8 != library)
        return std::nullopt;
    return messageText(m, *number);
}

std::string shownValue(const FirmwareMemory& m, uint32_t value, int type, std::optional<uint32_t> library)
{
    const Prologs p(m);
    // A check field shows X for the TRUE object itself; any other value leaves it blank.
    if (type == 1)
        return value == p.truePtr ? "X" : "";
    // This must come before the plain number case, since a message reference is a binary too and
    // would show as its number.
    if (library)
        if (auto message = messageReference(m, value, *library))
            return *message;
    // Numbers show bare: a binary in decimal, a real or integer as written.
    if (const auto n = bintAt(m, p, value))
        return std::to_string(*n);
    // The type marks that objectText puts in front are for KAL source; here "% 5" shows as 5.
    std::string text = objectText(m, value);
    if (text.rfind("% ", 0) == 0)
        text.erase(0, 2);
    else if (text.rfind("ZINT ", 0) == 0)
        text.erase(0, 5);
    // At least two characters are needed, so that a lone quote is not taken as both ends.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

void installFormServices(corvid::ServiceTable& table, std::shared_ptr<std::vector<uint8_t>> buffer)
{
    // Shared with the handler below, so the form lasts as long as the installed service.
    auto form = std::make_shared<Form>();
    table.set(FormService, [buffer, form](corvid::Cpu& cpu) {
        const CpuMemory m(cpu.bus);
        const Prologs p(m);
        const int op = int(cpu.state.c & 0xFF);
        const uint32_t d1 = uint32_t(cpu.state.d1 & Mask);
        // Level 1 is the slot at D1, each further level five nibbles up; the value is the object's
        // address.
        auto level = [&](int n) { return m.word(d1 + 5 * uint32_t(n - 1)); };
        // A zero word marks the bottom of the stack, so each level is checked on the way to n.
        auto depth = [&](int n) {
            for (int i = 1; i <= n; ++i)
                if (level(i) == 0)
                    return false;
            return true;
        };
        // Zero is the answer unless an operation sets another: nothing unpacked, no key that ends
        // the form, or a start that worked.
        uint32_t answer = 0;
        switch (op) {
        case 1: // uncompress: a form begins, its texts and their library come next
            form->library.reset();
            form->title.clear();
            form->labelTexts.clear();
            form->helpTexts.clear();
            if (depth(1)) {
                if (const auto body = unpackForm(m, level(1))) {
                    buffer->clear();
                    put(*buffer, p.cstr, 5);
                    // The size field counts its own five nibbles as well as the body.
                    put(*buffer, uint32_t(5 + body->size()), 5);
                    buffer->insert(buffer->end(), body->begin(), body->end());
                    // The size of the whole string object, prolog included, so the firmware can
                    // reserve its room; zero means that the string was not a packed form.
                    answer = uint32_t(buffer->size());
                }
            }
            break;
        case 2:
        case 3: // label captions, help texts
            // The stack holds the form string, the first message number and the count, the count
            // on top.
            if (depth(3)) {
                const auto first = bintAt(m, p, level(2)), count = bintAt(m, p, level(1));
                std::vector<std::string>& texts = op == 2 ? form->labelTexts : form->helpTexts;
                texts.clear();
                if (first)
                    form->library = *first >> 8;
                if (first && count && *count <= uint32_t(MaxFormObjects))
                    for (uint32_t i = 0; i < *count; ++i)
                        texts.push_back(messageText(m, *first + i).value_or("MSG " + std::to_string(*first + i)));
                // Drops the two numbers and leaves the form string on the stack for the next
                // operation.
                cpu.state.d1 = (d1 + 10) & Mask;
            }
            break;
        case 4: // title
            if (depth(2)) {
                form->title = messageOrString(m, p, level(1), *form);
                cpu.state.d1 = (d1 + 5) & Mask;
            }
            break;
        case 5: { // start; 1 when the stack holds no form
            form->active = false;
            form->current = 0;
            // Set before the checks so that each early exit reports failure; active stays false
            // with it.
            answer = 1;
            if (!depth(3) || m.word(level(3)) != p.cstr)
                break;
            // Level 3 is the unpacked form string and level 1 the list of field settings. Level 2
            // must be there but is not read.
            const uint32_t data = level(3);
            if (!readItems(m, data + 10, data + 5 + m.word(data + 5), *form))
                break;
            const auto items = listItems(m, p, level(1));
            // Each field takes eight items in a row, of which item 1 is the type, 4 the choices
            // and 7 the init value. Field 2 thus has its init value at index 15.
            if (!items || items->size() < 8 * form->fields.size())
                break;
            for (size_t i = 0; i < form->fields.size(); ++i) {
                Item& f = form->fields[i];
                f.init = (*items)[8 * i + 7];
                // A setting that is no binary makes a text field.
                f.type = int(bintAt(m, p, (*items)[8 * i + 1]).value_or(2) & 3);
                // Without a list there are no choices, and a choose field then takes typed text in
                // operation 6.
                f.choices = listItems(m, p, (*items)[8 * i + 4]).value_or(std::vector<uint32_t>{});
                // Needs init and choices, so it comes after both are set.
                f.choice = initialChoice(m, p, f);
                f.edited = false;
                f.typed.clear();
            }
            // The header's current field is held to the last one there is, since operation 6 uses
            // it as an index.
            form->current = std::min<size_t>(nibbles(m, data + 13, 2), form->fields.empty() ? 0 : form->fields.size() - 1);
            form->active = true;
            answer = 0;
            draw(cpu.bus, m, *form);
            break;
        }
        case 6: { // key
            // With no form running, a nonzero answer ends the caller's polling at once.
            if (!form->active) {
                answer = 1;
                break;
            }
            const char c = formKeyDown(cpu.io);
            if (c == 0)
                break;
            if (c == '\r') {
                collectResults(m, *form);
                // One more than the nibbles to reserve, so that Enter with no new objects answers
                // 1 and differs from the 0 of a form still running.
                answer = 1 + uint32_t(form->created.size());
                break;
            }
            if (!form->fields.empty()) {
                Item& f = form->fields[form->current];
                if (c == '\t') {
                    form->current = (form->current + 1) % form->fields.size();
                } else if (f.type == 1) {
                    // A check field: any key turns it over.
                    f.init = f.init == p.truePtr ? p.falsePtr : p.truePtr;
                } else if (f.type == 0 && !f.choices.empty()) {
                    // A choose field: any key takes the next choice.
                    f.choice = (f.choice + 1) % int(f.choices.size());
                    f.init = f.choices[size_t(f.choice)];
                } else {
                    // From the first character on, the typed text stands in for the init value.
                    // Characters past MaxTyped are ignored.
                    f.edited = true;
                    if (f.typed.size() < MaxTyped)
                        f.typed += c;
                }
            }
            draw(cpu.bus, m, *form);
            break;
        }
        case 7: { // finish
            if (!form->active) {
                push(cpu, p.falsePtr);
                break;
            }
            // A.A must point at room for all of created, the size that operation 6 gave less one.
            const uint32_t room = uint32_t(cpu.state.a & Mask);
            for (size_t i = 0; i < form->created.size(); ++i)
                cpu.bus.write((room + uint32_t(i)) & Mask, form->created[i]);
            // Drops the three levels that operation 5 was given.
            cpu.state.d1 = (d1 + 15) & Mask;
            // Pushed in field order, so the last field ends up nearest the top, just under TRUE. A
            // new object is pushed as its offset added to the room. results is filled on Enter, so
            // that must have come first.
            for (size_t i = 0; i < form->fields.size(); ++i)
                push(cpu, form->results[i] ? room + *form->results[i] : form->fields[i].init);
            push(cpu, p.truePtr);
            form->active = false;
            break;
        }
        case 8: // the size of { ob1..obn }
            // Level 1 holds the count, with the objects above it at levels 2 to n + 1 and ob1
            // deepest: for n = 2, ob1 is level 3 and ob2 level 2.
            if (depth(1)) {
                const auto n = bintAt(m, p, level(1));
                if (n && *n <= 1000 && depth(int(*n) + 1)) {
                    // The list prolog and the closing SEMI take five nibbles each.
                    answer = 10;
                    for (uint32_t i = 0; i < *n; ++i)
                        answer += listElementSize(m, level(int(*n + 1 - i)));
                }
            }
            break;
        case 9: { // { ob1..obn }: objects in RAM copied in, ROM objects by pointer
            // Relies on operation 8 having accepted the same stack; the count's limit and the
            // depth are checked there.
            const auto n = bintAt(m, p, level(1));
            if (!n)
                break;
            const uint32_t room = uint32_t(cpu.state.a & Mask);
            uint32_t at = room;
            cpu.bus.writeNibbles(at, p.list, 5);
            at += 5;
            for (uint32_t i = 0; i < *n; ++i) {
                const uint32_t object = level(int(*n + 1 - i));
                // The same measure as in operation 8, so that the list fills the reserved room
                // exactly.
                const uint32_t size = listElementSize(m, object);
                if (size == 5 && object < 0x80000) {
                    cpu.bus.writeNibbles(at, object, 5);
                } else {
                    std::vector<uint8_t> copy(size);
                    for (uint32_t k = 0; k < size; ++k)
                        copy[k] = m.nibble(object + k);
                    for (uint32_t k = 0; k < size; ++k)
                        cpu.bus.write((at + k) & Mask, copy[k]);
                }
                at += size;
            }
            cpu.bus.writeNibbles(at, p.semi, 5);
            // Drops the count and the objects together before the list goes on: with n = 2, three
            // levels go and one comes back.
            cpu.state.d1 = (d1 + 5 * (*n + 1)) & Mask;
            push(cpu, room);
            break;
        }
        default:
            break;
        }
        // Overwrites the operation code in C.A but keeps the upper part of C.
        setA(cpu.state.c, answer);
        return corvid::ServiceResult::Continue;
    });
}

} // namespace firmware
