#include "platform/xml/XMLParser.h"

#include <expat.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

// The longest XML declaration looked for before the encoding is decided.
constexpr std::size_t kDeclarationLimit = 1024;
// Input converted at a time, so a large document in another encoding is never held twice whole.
constexpr std::size_t kConversionSlice = 64 * 1024;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Whether the first bytes could still become an XML declaration.
bool mayBeDeclaration(std::string_view head) {
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  constexpr std::string_view start = "<?xml";
  const std::size_t n = std::min(head.size(), start.size());
  return head.substr(0, n) == start.substr(0, n);
}

// The encoding named by the XML declaration at the start of head, empty when there is none.
std::string declaredEncoding(std::string_view head) {
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  if (head.substr(0, 5) != "<?xml" || head.size() < 6 || !std::isspace(static_cast<unsigned char>(head[5])))
    return {};
  const std::size_t end = head.find("?>");
  if (end == std::string_view::npos) return {};
  std::string_view decl = head.substr(5, end - 5);
  const std::size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  decl.remove_prefix(at + 8);
  auto skipSpace = [&decl] {
    while (!decl.empty() && std::isspace(static_cast<unsigned char>(decl.front()))) decl.remove_prefix(1);
  };
  skipSpace();
  if (decl.empty() || decl.front() != '=') return {};
  decl.remove_prefix(1);
  skipSpace();
  if (decl.empty() || (decl.front() != '"' && decl.front() != '\'')) return {};
  const char quote = decl.front();
  decl.remove_prefix(1);
  const std::size_t close = decl.find(quote);
  if (close == std::string_view::npos) return {};
  return std::string(decl.substr(0, close));
}

// The encodings expat reads itself.
bool readByExpat(std::string_view name) {
  for (std::string_view known : {"UTF-8", "UTF-16", "UTF-16BE", "UTF-16LE", "ISO-8859-1", "US-ASCII"})
    if (equalsIgnoringCase(name, known)) return true;
  return false;
}

// A whole document read here rather than by expat when it is in the plain form server answers
// take: UTF-8, an optional XML declaration, elements with attributes, text, CDATA sections,
// comments, the five predefined entities and character references. Expat's own bookkeeping (its
// tables of element and attribute names, its count of every token against expansion) costs more
// than such a document's reading. Anything else (processing instructions, a DOCTYPE, names beyond
// ASCII, another encoding, any error, a depth past the limit) is left to expat, which reads the
// document from its start, so that every refusal and its position are expat's.
namespace plain {

constexpr std::uint8_t NameStart = 1, NameByte = 2, Space = 4, Text = 8;
constexpr auto Kinds = [] {
  std::array<std::uint8_t, 256> kinds{};
  for (unsigned c = 0x20; c < 0x80; ++c) kinds[c] = Text;
  kinds['<'] = kinds['&'] = kinds[']'] = 0;
  for (unsigned c = 'a'; c <= 'z'; ++c) kinds[c] |= NameStart | NameByte;
  for (unsigned c = 'A'; c <= 'Z'; ++c) kinds[c] |= NameStart | NameByte;
  kinds['_'] |= NameStart | NameByte;
  kinds[':'] |= NameStart | NameByte;
  for (unsigned c = '0'; c <= '9'; ++c) kinds[c] |= NameByte;
  kinds['.'] |= NameByte;
  kinds['-'] |= NameByte;
  kinds[' '] |= Space;
  kinds['\t'] = kinds['\n'] = kinds['\r'] = Space;
  return kinds;
}();

inline bool is(char c, std::uint8_t kind) { return Kinds[static_cast<unsigned char>(c)] & kind; }

// The length of the character at p when it is one of those expat takes in text, else 0: well
// formed, no surrogate, not U+FFFE or U+FFFF.
inline std::size_t characterLength(const char* p, const char* end) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  const std::size_t left = static_cast<std::size_t>(end - p);
  const unsigned c = u[0];
  auto follows = [&](std::size_t i) { return (u[i] & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  if (c < 0xC2) return 0;
  if (c < 0xE0) return left >= 2 && follows(1) ? 2 : 0;
  if (c < 0xF0) {
    if (left < 3 || !follows(1) || !follows(2)) return 0;
    if ((c == 0xE0 && u[1] < 0xA0) || (c == 0xED && u[1] > 0x9F) ||
        (c == 0xEF && u[1] == 0xBF && u[2] >= 0xBE))
      return 0;
    return 3;
  }
  if (c < 0xF5) {
    if (left < 4 || !follows(1) || !follows(2) || !follows(3)) return 0;
    if ((c == 0xF0 && u[1] < 0x90) || (c == 0xF4 && u[1] > 0x8F)) return 0;
    return 4;
  }
  return 0;
}

// From p, the first byte text does not take as it stands: markup, a reference, a bracket (the
// end of a CDATA section is refused in text), a control byte (tab and line feed included) or a
// byte past ASCII.
inline const char* skipText(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), bracket = _mm_set1_epi8(']');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Bytes past ASCII are negative as signed bytes: below a space, with the controls.
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, bracket), _mm_cmplt_epi8(v, space)));
    if (const int mask = _mm_movemask_epi8(stop)) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && is(*p, Text)) ++p;
  return p;
}

// The character a reference from p (at its '&') to its ';' stands for, p then past it; 0 for one
// left to expat: an entity of its own, or a character reference to a control or a character XML
// does not take.
inline char32_t readReference(const char*& p, const char* end) {
  const char* q = p + 1;
  auto named = [&](std::string_view name, char32_t c) -> char32_t {
    if (static_cast<std::size_t>(end - q) <= name.size() || std::memcmp(q, name.data(), name.size()) != 0 ||
        q[name.size()] != ';')
      return 0;
    p = q + name.size() + 1;
    return c;
  };
  if (q == end) return 0;
  switch (*q) {
    case 'l':
      return named("lt", '<');
    case 'g':
      return named("gt", '>');
    case 'a':
      return q + 1 < end && q[1] == 'm' ? named("amp", '&') : named("apos", '\'');
    case 'q':
      return named("quot", '"');
    case '#':
      break;
    default:
      return 0;
  }
  ++q;
  const bool hex = q < end && *q == 'x';
  if (hex) ++q;
  std::uint32_t value = 0;
  const char* digits = q;
  for (; q < end && *q != ';'; ++q) {
    unsigned digit;
    if (*q >= '0' && *q <= '9')
      digit = static_cast<unsigned>(*q - '0');
    else if (hex && *q >= 'a' && *q <= 'f')
      digit = static_cast<unsigned>(*q - 'a' + 10);
    else if (hex && *q >= 'A' && *q <= 'F')
      digit = static_cast<unsigned>(*q - 'A' + 10);
    else
      return 0;
    value = value * (hex ? 16 : 10) + digit;
    if (value > 0x10FFFF) return 0;
  }
  if (q == end || q == digits) return 0;
  const bool taken = value == 0x9 || value == 0xA || (value >= 0x20 && value <= 0xD7FF) ||
                     (value >= 0xE000 && value <= 0xFFFD) || value >= 0x10000;
  if (!taken) return 0;
  p = q + 1;
  return value;
}

inline void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Where the reader's calls go; none while the document is only checked.
struct Calls {
  XMLParser* parser = nullptr;
  void* reader = nullptr;
  void (*start)(void*, XMLParser&, std::string_view, XMLAttributeList) = nullptr;
  void (*end)(void*, XMLParser&, std::string_view, std::string_view) = nullptr;
  const bool* stopped = nullptr;  // set by an abort from a call
};

// One reading of a document: first with Deliver false, which decides whether the document is
// plain; then, when it is, with Deliver true, which makes the reader's calls along the same path.
template <bool Deliver>
class Reading {
 public:
  Reading(const char* begin, const char* end, int maximumDepth, const Calls& calls)
      : p_(begin), end_(end), maximumDepth_(maximumDepth), calls_(calls) {}

  // Checking: whether the document is plain. Delivering: false when a call stopped the parse.
  bool document() {
    if (!declaration() || !misc()) return false;
    if (end_ - p_ < 2 || p_[0] != '<' || !is(p_[1], NameStart)) return false;
    return content() && misc() && p_ == end_;
  }

 private:
  void skipSpace() {
    while (p_ < end_ && is(*p_, Space)) ++p_;
  }
  bool literal(std::string_view text) {
    if (static_cast<std::size_t>(end_ - p_) < text.size() || std::memcmp(p_, text.data(), text.size()) != 0)
      return false;
    p_ += text.size();
    return true;
  }
  // Space, '=', space, a quoted value: the value.
  bool pseudoValue(std::string_view& value) {
    skipSpace();
    if (!literal("=")) return false;
    skipSpace();
    if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
    const char quote = *p_++;
    const char* start = p_;
    while (p_ < end_ && *p_ != quote) {
      if (!is(*p_, NameByte)) return false;
      ++p_;
    }
    if (p_ == end_) return false;
    value = {start, static_cast<std::size_t>(p_ - start)};
    ++p_;
    return true;
  }
  // An XML declaration of version 1.0 in UTF-8, or none.
  bool declaration() {
    if (!literal("<?xml")) return !(end_ - p_ >= 2 && p_[0] == '<' && p_[1] == '?');
    std::string_view value;
    const char* before = p_;
    skipSpace();
    if (p_ == before || !literal("version") || !pseudoValue(value) || value != "1.0") return false;
    before = p_;
    skipSpace();
    if (p_ != before && literal("encoding")) {
      if (!pseudoValue(value) || !equalsIgnoringCase(value, "UTF-8")) return false;
      before = p_;
      skipSpace();
    }
    if (p_ != before && literal("standalone")) {
      if (!pseudoValue(value) || (value != "yes" && value != "no")) return false;
      skipSpace();
    }
    return literal("?>");
  }

  // A name from p_, which is at its first byte: empty when it is not plain.
  std::string_view name() {
    const char* start = p_;
    if (p_ == end_ || !is(*p_, NameStart)) return {};
    do ++p_;
    while (p_ < end_ && is(*p_, NameByte));
    if (p_ < end_ && static_cast<unsigned char>(*p_) >= 0x80) return {};
    return {start, static_cast<std::size_t>(p_ - start)};
  }

  // Text up to the next tag (p_ then at its '<'), with the CDATA sections and comments in it; with
  // Deliver, text is what it stands for: references replaced, CDATA sections' contents in their
  // place, comments left out, CR LF and a lone CR as a line feed.
  bool text(std::string_view& text) {
    const char* start = p_;
    const char* copied = p_;  // with Deliver, what has gone into text_ ends here
    bool decoded = false;
    // With Deliver: the text up to at into text_, which then holds the text read so far.
    auto copyTo = [&](const char* at) {
      if constexpr (Deliver) {
        if (!decoded) text_.clear();
        decoded = true;
        text_.append(copied, at);
      }
    };
    for (;;) {
      p_ = skipText(p_, end_);
      if (p_ == end_) return false;
      const char c = *p_;
      if (c == '<') {
        const bool cdata = startsWith("<![CDATA["), comment = !cdata && startsWith("<!--");
        if (!cdata && !comment) break;
        copyTo(p_);
        p_ += cdata ? 9 : 4;
        if (!(cdata ? cdataSection() : commentBody())) return false;
        copied = p_;
      } else if (c == '\n' || c == '\t') {
        ++p_;
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        do {
          const std::size_t n = characterLength(p_, end_);
          if (n == 0) return false;
          p_ += n;
        } while (p_ < end_ && static_cast<unsigned char>(*p_) >= 0x80);
      } else if (c == ']') {
        if (startsWith("]]>")) return false;
        ++p_;
      } else if (c == '&') {
        copyTo(p_);
        const char32_t character = readReference(p_, end_);
        if (!character) return false;
        if constexpr (Deliver) appendUtf8(text_, character);
        copied = p_;
      } else if (c == '\r') {
        copyTo(p_);
        if constexpr (Deliver) text_.push_back('\n');
        p_ += startsWith("\r\n") ? 2 : 1;
        copied = p_;
      } else {
        return false;
      }
    }
    if constexpr (Deliver) {
      if (decoded) {
        text_.append(copied, p_);
        text = text_;
      } else {
        text = {start, static_cast<std::size_t>(p_ - start)};
      }
    } else {
      (void)start;
      (void)decoded;
      (void)text;
    }
    return true;
  }
  bool startsWith(std::string_view bytes) const {
    return static_cast<std::size_t>(end_ - p_) >= bytes.size() &&
           std::memcmp(p_, bytes.data(), bytes.size()) == 0;
  }
  // One character of a CDATA section or a comment, p_ past it; false for a byte XML does not take.
  bool markedCharacter() {
    const char c = *p_;
    std::size_t n = 1;
    if (static_cast<unsigned char>(c) >= 0x80)
      n = characterLength(p_, end_);
    else if (!is(c, Text) && c != '<' && c != '&' && c != ']' && c != '\t' && c != '\n')
      n = 0;
    p_ += n;
    return n != 0;
  }
  // A CDATA section's contents, p_ past its "<![CDATA[", to past its "]]>"; with Deliver, appended
  // to text_, CR LF and a lone CR as a line feed.
  bool cdataSection() {
    const char* copied = p_;
    for (;;) {
      if (p_ == end_) return false;
      if (*p_ == ']' && startsWith("]]>")) break;
      if (*p_ == '\r') {
        if constexpr (Deliver) text_.append(copied, p_).push_back('\n');
        p_ += startsWith("\r\n") ? 2 : 1;
        copied = p_;
      } else if (!markedCharacter()) {
        return false;
      }
    }
    if constexpr (Deliver) text_.append(copied, p_);
    p_ += 3;
    return true;
  }
  // A comment, p_ past its "<!--", to past its "-->".
  bool commentBody() {
    for (;;) {
      if (p_ == end_) return false;
      if (*p_ == '-' && startsWith("--")) {
        if (!startsWith("-->")) return false;
        p_ += 3;
        return true;
      }
      if (*p_ == '\r')
        ++p_;
      else if (!markedCharacter())
        return false;
    }
  }
  // Space and comments, before the root element or after it.
  bool misc() {
    for (;;) {
      skipSpace();
      if (!startsWith("<!--")) return true;
      p_ += 4;
      if (!commentBody()) return false;
    }
  }

  // An attribute's value from p_ (at its quote) to past its closing quote; with Deliver, what it
  // stands for, a tab, a line feed, CR LF and a lone CR each as a space, at the end of
  // attributeBytes_.
  bool attributeValue() {
    const char quote = *p_++;
    for (;;) {
      if (p_ == end_) return false;
      const char c = *p_;
      if (c == quote) break;
      if (c == '&') {
        const char32_t character = readReference(p_, end_);
        if (!character) return false;
        if constexpr (Deliver) appendUtf8(attributeBytes_, character);
        continue;
      }
      if (c == '\r') {
        if constexpr (Deliver) attributeBytes_.push_back(' ');
        p_ += startsWith("\r\n") ? 2 : 1;
        continue;
      }
      std::size_t n = 1;
      if (static_cast<unsigned char>(c) >= 0x80) {
        n = characterLength(p_, end_);
        if (n == 0) return false;
      } else if (c == '<' || (!is(c, Text) && c != '\t' && c != '\n' && c != ']')) {
        return false;
      }
      if constexpr (Deliver) {
        if (c == '\t' || c == '\n')
          attributeBytes_.push_back(' ');
        else
          attributeBytes_.append(p_, n);
      }
      p_ += n;
    }
    ++p_;
    return true;
  }

  // A start tag's attributes, p_ past its name, to past its '>' or '/>'; empty: whether it was
  // '/>'.
  bool attributes(bool& empty) {
    std::size_t count = 0;
    if constexpr (Deliver) attributeBytes_.clear();
    for (;;) {
      const char* before = p_;
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == '>') {
        ++p_;
        empty = false;
        break;
      }
      if (*p_ == '/') {
        if (end_ - p_ < 2 || p_[1] != '>') return false;
        p_ += 2;
        empty = true;
        break;
      }
      if (p_ == before) return false;
      const std::string_view attribute = name();
      if (attribute.empty() || count == MaximumAttributes) return false;
      for (std::size_t i = 0; i < count; ++i)
        if (names_[i] == attribute) return false;
      names_[count++] = attribute;
      skipSpace();
      if (p_ == end_ || *p_ != '=') return false;
      ++p_;
      skipSpace();
      if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
      if constexpr (Deliver) {
        attributeBytes_.append(attribute);
        attributeBytes_.push_back('\0');
      }
      if (!attributeValue()) return false;
      if constexpr (Deliver) attributeBytes_.push_back('\0');
    }
    if constexpr (Deliver) {
      // Name, value, ... each ended by its NUL, then null, as expat gives them.
      attributePointers_.clear();
      const char* at = attributeBytes_.data();
      for (std::size_t i = 0; i < 2 * count; ++i) {
        attributePointers_.push_back(at);
        at += std::strlen(at) + 1;
      }
      attributePointers_.push_back(nullptr);
    }
    return true;
  }

  // The root element and everything in it, p_ at its '<'.
  bool content() {
    std::string_view run;  // the text since the last tag
    do {
      if (p_ + 1 < end_ && p_[1] == '/') {
        p_ += 2;
        const std::string_view closing = name();
        if (closing.empty() || open_.empty() || closing != open_.back()) return false;
        skipSpace();
        if (p_ == end_ || *p_ != '>') return false;
        ++p_;
        open_.pop_back();
        if (!ended(closing, run)) return false;
      } else {
        ++p_;
        const std::string_view element = name();
        bool empty = false;
        if (element.empty() || !attributes(empty)) return false;
        if (static_cast<int>(open_.size()) >= maximumDepth_) return false;
        if constexpr (Deliver) {
          calls_.start(calls_.reader, *calls_.parser, element,
                       XMLAttributeList(attributePointers_.size() > 1 ? attributePointers_.data() : nullptr));
          if (*calls_.stopped) return false;
        }
        if (empty) {
          if (!ended(element, {})) return false;
        } else {
          open_.push_back(element);
        }
      }
      if (open_.empty()) return true;
      if (!text(run)) return false;
    } while (true);
  }
  bool ended(std::string_view element, std::string_view run) {
    if constexpr (Deliver) {
      calls_.end(calls_.reader, *calls_.parser, element, run);
      return !*calls_.stopped;
    } else {
      (void)element;
      (void)run;
      return true;
    }
  }

  static constexpr std::size_t MaximumAttributes = 32;
  const char* p_;
  const char* end_;
  int maximumDepth_;
  const Calls& calls_;
  std::vector<std::string_view> open_;
  std::string_view names_[MaximumAttributes];
  std::string text_;
  std::string attributeBytes_;
  std::vector<const char*> attributePointers_;
};

}  // namespace plain

}  // namespace

// The handlers' data is the element state, which the reader's handlers (made in the header) read.
struct XMLParser::Impl : XMLParser::ElementState {
  explicit Impl(XMLParser& owner) : ElementState(owner), parser(XML_ParserCreate(nullptr)) {
    if (!parser) throw MallocException("cannot create the XML parser");
    XML_SetUserData(parser, static_cast<ElementState*>(this));
    XML_SetCharacterDataHandler(parser, &Impl::onCharacters);
    XML_SetStartDoctypeDeclHandler(parser, &Impl::onDoctype);
    XML_SetEntityDeclHandler(parser, &Impl::onEntityDecl);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  }
  ~Impl() {
    XML_ParserFree(parser);
    if (converter != kNoConverter) iconv_close(converter);
  }

  static Impl* of(void* data) { return static_cast<Impl*>(static_cast<ElementState*>(data)); }

  XML_Parser parser;
  std::shared_ptr<XMLParserDelegate> delegate;  // held while a piece is parsed
  std::string text;                             // a run of text gathered from several pieces
  StartHandler readStart = nullptr;             // the reader's, when it is the one set
  // Expat's buffer while it parses a piece (its text handed out there stays put until then).
  const char* bufferBegin = nullptr;
  const char* bufferEnd = nullptr;
  std::vector<XMLAttribute> attributes;
  std::size_t inputSize = 0;
  bool started = false;
  bool aborted = false;
  bool finished = false;
  std::optional<Error> pendingError;  // a limit hit inside a handler

  // A document declared in an encoding expat does not read, but the C library does, is converted
  // to UTF-8 on its way in. The first bytes wait until the declaration has been read.
  static inline const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
  bool encodingDecided = false;
  std::string head;  // the first pieces, while they are too short to decide
  iconv_t converter = kNoConverter;
  std::string carry;  // a character split between two pieces
  std::string converted;

  // Hands bytes to expat; its status.
  XML_Status parseBytes(const char* bytes, std::size_t length, bool isFinal) {
    // Expat takes an int length: large pieces go in slices.
    constexpr std::size_t slice = INT_MAX / 2;
    XML_Status status = XML_STATUS_OK;
    do {
      std::size_t n = std::min(length, slice);
      bool last = isFinal && n == length;
      // Copied into expat's buffer by hand (as XML_Parse would), so that text found there is
      // handed out without another copy.
      void* buffer = n ? XML_GetBuffer(parser, static_cast<int>(n)) : nullptr;
      if (buffer) {
        std::memcpy(buffer, bytes, n);
        bufferBegin = static_cast<const char*>(buffer);
        bufferEnd = bufferBegin + n;
        status = XML_ParseBuffer(parser, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
        keepText();
        bufferBegin = bufferEnd = nullptr;
      } else {
        status = XML_Parse(parser, bytes, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
      }
      bytes += n;
      length -= n;
    } while (status == XML_STATUS_OK && length > 0);
    return status;
  }

  // Decides from the first bytes whether the document is converted. False while more are needed.
  bool decideEncoding(std::string_view first, bool isFinal) {
    if (!isFinal && first.size() < kDeclarationLimit && mayBeDeclaration(first) &&
        first.find("?>") == std::string::npos)
      return false;
    encodingDecided = true;
    const std::string name = declaredEncoding(first);
    if (name.empty() || readByExpat(name)) return true;
    converter = iconv_open("UTF-8", name.c_str());
    // Unknown to the C library too: expat says so.
    if (converter != kNoConverter) XML_SetEncoding(parser, "UTF-8");
    return true;
  }

  // Converts the next bytes into converted; the error's text when they are not of the encoding.
  std::optional<std::string> convert(const char* bytes, std::size_t length, bool isFinal) {
    converted.clear();
    std::string input;
    if (!carry.empty()) {
      input = std::move(carry);
      input.append(bytes, length);
      carry.clear();
      bytes = input.data();
      length = input.size();
    }
    char* in = const_cast<char*>(bytes);
    std::size_t inLeft = length;
    while (inLeft > 0) {
      const std::size_t used = converted.size();
      converted.resize(used + inLeft * 4 + 16);
      char* out = converted.data() + used;
      std::size_t outLeft = converted.size() - used;
      const std::size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
      const int error = errno;
      converted.resize(converted.size() - outLeft);
      if (done != static_cast<std::size_t>(-1)) continue;
      if (error == E2BIG) continue;
      if (error == EINVAL) {
        carry.assign(in, inLeft);
        break;
      }
      return std::string("invalid character for the declared encoding");
    }
    if (isFinal && !carry.empty()) return std::string("incomplete character at the end of the document");
    return std::nullopt;
  }

  // The text stays until the element callback that follows it has returned.
  void deliverText() {
    if (!run.empty() && delegate) delegate->foundCharacters(*owner, run);
  }
  // text is only read through run: it need not be emptied.
  void clearText() { run = {}; }
  // Before the buffer moves: a run still open keeps its own copy.
  void keepText() {
    if (!run.empty() && run.data() != text.data()) {
      text.assign(run);
      run = text;
    }
  }
  // Text that does not lie in the buffer in one piece with what came before it.
  [[gnu::noinline]] void gatherText(const char* s, std::size_t n) {
    if (stopped) return;
    if (run.empty()) {
      // A line break comes from outside the buffer, and mostly alone between two tags.
      if (n == 1 && *s == '\n') {
        run = "\n";
        return;
      }
      text.assign(s, n);
    } else {
      keepText();
      text.append(s, n);
    }
    run = text;
  }

  void stopWith(XMLParserErrorCode code, std::string message) {
    pendingError = Error{std::string(XMLParserErrorDomain), code, std::move(message), nullptr, nullptr};
    stopped = true;
    XML_StopParser(parser, XML_FALSE);
  }

  // The delegate's handlers or the reader's, whichever is set now.
  void setHandlers() {
    reader = owner->reader_;
    readStart = owner->readStart_;
    if (reader)
      XML_SetElementHandler(parser, owner->readStart_, owner->readEnd_);
    else
      XML_SetElementHandler(parser, &Impl::onStart, &Impl::onEnd);
  }

  static void onStart(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* self = of(data);
    if (self->stopped || !self->enter()) return;
    const std::string_view element(name);
    self->keepLength(element.size());
    self->deliverText();
    if (!self->stopped && self->delegate) {
      self->attributes.clear();
      for (const XML_Char** a = atts; a && a[0]; a += 2) self->attributes.push_back({a[0], a[1]});
      self->delegate->didStartElement(*self->owner, element, self->attributes);
    }
    self->clearText();
  }

  static void onEnd(void* data, const XML_Char* name) {
    auto* self = of(data);
    if (self->stopped) return;
    const std::string_view element = self->leave(name);
    self->deliverText();
    if (!self->stopped && self->delegate) self->delegate->didEndElement(*self->owner, element);
    self->clearText();
  }

  static void onCharacters(void* data, const XML_Char* s, int len) {
    auto* self = of(data);
    const auto n = static_cast<std::size_t>(len);
    // Most runs are one piece in the buffer. (A run begun after a stop is never handed out.)
    if (self->run.empty() && s >= self->bufferBegin && s + n <= self->bufferEnd) [[likely]] {
      self->run = std::string_view(s, n);
      return;
    }
    self->gatherText(s, n);
  }

  static void onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    of(data)->stopWith(XMLParserDocTypeNotAllowedError, "Document type declarations are not allowed");
  }

  static void onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                           const XML_Char*, const XML_Char*, const XML_Char*) {
    of(data)->stopWith(XMLParserDocTypeNotAllowedError, "Entity declarations are not allowed");
  }
};

void XMLParser::ElementState::stopTooDeep() {
  static_cast<Impl*>(this)->stopWith(XMLParserDepthLimitError, "Elements are nested deeper than " +
                                                                   std::to_string(maximumDepth) + " levels");
}

void XMLParser::ElementState::growLengths() {
  nameLengths.resize(std::max<std::size_t>(16, 2 * nameLengths.size()));
}

XMLParser::XMLParser(std::weak_ptr<XMLParserDelegate> delegate) : delegate_(std::move(delegate)) {}

XMLParser::~XMLParser() = default;

bool XMLParser::parse(const Data& document) { return parse(viewOfData(document)); }

bool XMLParser::parse(std::string_view document) {
  impl_.reset();
  error_.reset();
  if (directStart_ && document.size() <= maximumInputSize_ &&
      plain::Reading<false>(document.data(), document.data() + document.size(), maximumDepth_, {})
          .document()) {
    return readPlain(document);
  }
  // One final piece: expat reads it straight through.
  return feed(document.data(), document.size(), true);
}

bool XMLParser::readPlain(std::string_view document) {
  impl_ = std::make_unique<Impl>(*this);
  Impl& impl = *impl_;
  impl.setHandlers();
  impl.maximumDepth = maximumDepth_;
  impl.encodingDecided = true;
  impl.inputSize = document.size();
  impl.delegate = delegate_.lock();
  struct Release {
    Impl& impl;
    ~Release() { impl.delegate.reset(); }
  } release{impl};
  impl.started = true;
  if (impl.delegate) impl.delegate->parserDidStartDocument(*this);
  if (impl.stopped) return false;
  const plain::Calls calls{this, reader_, directStart_, directEnd_, &impl.stopped};
  if (!plain::Reading<true>(document.data(), document.data() + document.size(), maximumDepth_, calls)
           .document())
    return false;
  impl.stopped = true;
  impl.finished = true;
  if (impl.delegate) impl.delegate->parserDidEndDocument(*this);
  return true;
}

bool XMLParser::parseChunk(std::string_view piece) { return feed(piece.data(), piece.size(), false); }

bool XMLParser::finish() { return feed("", 0, true); }

void XMLParser::abortParsing() {
  if (!impl_) impl_ = std::make_unique<Impl>(*this);
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->aborted = true;
  error_ = Error{std::string(XMLParserErrorDomain), XMLParserDelegateAbortedParseError,
                 "The parse was aborted", nullptr, nullptr};
  XML_StopParser(impl_->parser, XML_FALSE);
}

std::int64_t XMLParser::lineNumber() const {
  return impl_ ? static_cast<std::int64_t>(XML_GetCurrentLineNumber(impl_->parser)) : 0;
}

std::int64_t XMLParser::columnNumber() const {
  return impl_ ? static_cast<std::int64_t>(XML_GetCurrentColumnNumber(impl_->parser)) + 1 : 0;
}

bool XMLParser::feed(const char* bytes, std::size_t length, bool isFinal) {
  if (!impl_) impl_ = std::make_unique<Impl>(*this);
  Impl& impl = *impl_;
  if (impl.stopped) return false;
  if (!impl.started || impl.reader != reader_ || impl.readStart != readStart_) impl.setHandlers();
  impl.maximumDepth = maximumDepth_;

  impl.delegate = delegate_.lock();
  struct Release {
    Impl& impl;
    ~Release() { impl.delegate.reset(); }
  } release{impl};

  if (!impl.started) {
    impl.started = true;
    if (impl.delegate) impl.delegate->parserDidStartDocument(*this);
    if (impl.stopped) return false;
  }

  Error failure;
  bool failed = false;
  if (length > maximumInputSize_ - std::min(impl.inputSize, maximumInputSize_)) {
    impl.stopped = true;
    failure = Error{std::string(XMLParserErrorDomain), XMLParserSizeLimitError,
                    "The document is larger than " + std::to_string(maximumInputSize_) + " bytes", nullptr,
                    nullptr};
    failed = true;
  } else {
    impl.inputSize += length;
    XML_Status status = XML_STATUS_OK;
    std::optional<std::string> conversionError;
    if (!impl.encodingDecided) {
      // Most documents come whole or with their declaration in the first piece: no copy then.
      std::string_view seen(bytes, length);
      if (!impl.head.empty()) {
        impl.head.append(bytes, length);
        seen = impl.head;
      }
      if (!impl.decideEncoding(seen, isFinal)) {
        if (impl.head.empty()) impl.head.assign(bytes, length);
        return true;
      }
      bytes = seen.data();
      length = seen.size();
    }
    if (impl.converter == Impl::kNoConverter) {
      status = impl.parseBytes(bytes, length, isFinal);
    } else {
      do {
        const std::size_t n = std::min(length, kConversionSlice);
        const bool last = isFinal && n == length;
        conversionError = impl.convert(bytes, n, last);
        if (conversionError) break;
        status = impl.parseBytes(impl.converted.data(), impl.converted.size(), last);
        bytes += n;
        length -= n;
      } while (status == XML_STATUS_OK && length > 0);
    }
    impl.head = std::string();

    if (impl.aborted) return false;
    if (conversionError && !impl.pendingError) {
      impl.stopped = true;
      failure = Error{std::string(XMLParserErrorDomain), XMLParserMalformedError, *conversionError, nullptr,
                      nullptr};
      failed = true;
    } else if (impl.pendingError) {
      failure = *impl.pendingError;
      failed = true;
    } else if (status != XML_STATUS_OK) {
      impl.stopped = true;
      XML_Error code = XML_GetErrorCode(impl.parser);
      failure = Error{std::string(XMLParserErrorDomain),
                      code == XML_ERROR_NO_ELEMENTS ? XMLParserPrematureEndError : XMLParserMalformedError,
                      XML_ErrorString(code), nullptr, nullptr};
      failed = true;
    }
  }

  if (failed) {
    failure.localizedDescription +=
        " (line " + std::to_string(lineNumber()) + ", column " + std::to_string(columnNumber()) + ")";
    error_ = failure;
    if (impl.delegate) impl.delegate->parseErrorOccurred(*this, failure);
    return false;
  }
  if (isFinal) {
    if (!impl.reader) impl.deliverText();
    impl.clearText();
    if (impl.stopped) return false;
    impl.stopped = true;
    impl.finished = true;
    if (impl.delegate) impl.delegate->parserDidEndDocument(*this);
  }
  return !impl.aborted;
}

}  // namespace platform
