// string.pack / string.unpack with lpack's format letters:
//   z zero-terminated string     p string after a 1-byte length
//   P string after a 2-byte length  a string after a size_t length
//   A string (pack: the whole string; unpack: A<n> reads n bytes)
//   f float  d double  n Lua number  c char  b unsigned char
//   h short  H unsigned short  i int  I unsigned int  l long  L unsigned long
//   < little endian  > big endian  = native endian; blanks and commas are ignored.
// A count after a letter repeats it. unpack(s, f [, init]) returns the position of
// the first unread byte, then one value per letter until the format or s runs out.
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "lua-modules/LuaModules.h"

namespace {

constexpr int kMaxCount = (INT_MAX - 9) / 10;  // largest count that can take one more digit

bool nativeIsLittleEndian() {
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// Returns whether values must be byte-swapped for the endianness marker c.
bool swapFor(int c) {
    if (c == '<')
        return !nativeIsLittleEndian();
    if (c == '>')
        return nativeIsLittleEndian();
    return false;
}

void reverseBytes(char* p, size_t n) {
    for (size_t i = 0, j = n - 1; i < j; ++i, --j) {
        const char t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
}

// Reads the optional count after a letter; 1 when absent.
int readCount(lua_State* L, const char*& f) {
    if (!std::isdigit(static_cast<unsigned char>(*f)))
        return 1;
    int n = 0;
    while (std::isdigit(static_cast<unsigned char>(*f))) {
        if (n > kMaxCount)
            luaL_error(L, "count too large in template");
        n = 10 * n + (*f++ - '0');
    }
    return n;
}

int badCode(lua_State* L, int c) {
    return luaL_error(L, "bad code '%c' in template", c);
}

// Converts a Lua number to the integer type T the way a C cast does for in-range
// values, wrapping modulo 2^bits, with no undefined behaviour for any input.
template <typename T>
T toInteger(lua_State* L, int arg) {
    const lua_Number d = luaL_checknumber(L, arg);
    if (std::isnan(d))
        return 0;
    const double t = std::trunc(d);
    uint64_t bits;
    if (t >= 0 && t < 18446744073709551616.0) {
        bits = static_cast<uint64_t>(t);
    } else if (t < 0 && t >= -9223372036854775808.0) {
        bits = static_cast<uint64_t>(static_cast<int64_t>(t));
    } else {
        luaL_argerror(L, arg, "number out of range");
        return 0;
    }
    return static_cast<T>(bits);  // modulo 2^bits
}

float toFloat(lua_State* L, int arg) {
    const lua_Number d = luaL_checknumber(L, arg);
    if (d > FLT_MAX)
        return HUGE_VALF;
    if (d < -FLT_MAX)
        return -HUGE_VALF;
    return static_cast<float>(d);
}

template <typename T>
void addValue(luaL_Buffer* b, T value, bool swap) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if (swap)
        reverseBytes(bytes, sizeof(T));
    luaL_addlstring(b, bytes, sizeof(T));
}

template <typename Length>
void addCountedString(lua_State* L, luaL_Buffer* b, int arg, bool swap) {
    size_t len;
    const char* s = luaL_checklstring(L, arg, &len);
    if (static_cast<uint64_t>(len) > static_cast<uint64_t>(std::numeric_limits<Length>::max())) {
        luaL_argerror(L, arg, "string too long for its length field");
    }
    addValue<Length>(b, static_cast<Length>(len), swap);
    luaL_addlstring(b, s, len);
}

// Packs one occurrence of letter c from argument arg; returns the next argument.
int packOne(lua_State* L, luaL_Buffer* b, int c, int arg, bool swap) {
    switch (c) {
        case 'A':
        case 'z': {
            size_t len;
            const char* s = luaL_checklstring(L, arg, &len);
            luaL_addlstring(b, s, len);
            if (c == 'z')
                luaL_addchar(b, '\0');
            return arg + 1;
        }
        case 'p':
            addCountedString<unsigned char>(L, b, arg, swap);
            return arg + 1;
        case 'P':
            addCountedString<unsigned short>(L, b, arg, swap);
            return arg + 1;
        case 'a':
            addCountedString<size_t>(L, b, arg, swap);
            return arg + 1;
        case 'n':
            addValue<lua_Number>(b, luaL_checknumber(L, arg), swap);
            return arg + 1;
        case 'd':
            addValue<double>(b, luaL_checknumber(L, arg), swap);
            return arg + 1;
        case 'f':
            addValue<float>(b, toFloat(L, arg), swap);
            return arg + 1;
        case 'c':
            addValue(b, toInteger<char>(L, arg), swap);
            return arg + 1;
        case 'b':
            addValue(b, toInteger<unsigned char>(L, arg), swap);
            return arg + 1;
        case 'h':
            addValue(b, toInteger<short>(L, arg), swap);
            return arg + 1;
        case 'H':
            addValue(b, toInteger<unsigned short>(L, arg), swap);
            return arg + 1;
        case 'i':
            addValue(b, toInteger<int>(L, arg), swap);
            return arg + 1;
        case 'I':
            addValue(b, toInteger<unsigned int>(L, arg), swap);
            return arg + 1;
        case 'l':
            addValue(b, toInteger<long>(L, arg), swap);
            return arg + 1;
        case 'L':
            addValue(b, toInteger<unsigned long>(L, arg), swap);
            return arg + 1;
        default:
            badCode(L, c);
            return arg;
    }
}

int pack(lua_State* L) {
    const char* f = luaL_checkstring(L, 1);
    int arg = 2;
    bool swap = false;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (*f) {
        const int c = *f++;
        int n = readCount(L, f);
        if (c == '<' || c == '>' || c == '=') {
            swap = swapFor(c);
        } else if (c != ' ' && c != ',') {
            while (n-- > 0) arg = packOne(L, &b, c, arg, swap);
        }
    }
    luaL_pushresult(&b);
    return 1;
}

// Reads unpack's input: bytes [0, len) and the offset of the next unread byte.
struct Reader {
    const char* data;
    size_t len;
    size_t pos;

    bool has(size_t n) const { return pos <= len && len - pos >= n; }
};

template <typename T>
bool readValue(Reader& r, bool swap, T* out) {
    if (!r.has(sizeof(T)))
        return false;
    char bytes[sizeof(T)];
    std::memcpy(bytes, r.data + r.pos, sizeof(T));
    if (swap)
        reverseBytes(bytes, sizeof(T));
    std::memcpy(out, bytes, sizeof(T));
    r.pos += sizeof(T);
    return true;
}

template <typename T>
bool pushNumber(lua_State* L, Reader& r, bool swap) {
    T value;
    if (!readValue(r, swap, &value))
        return false;
    lua_pushnumber(L, static_cast<lua_Number>(value));
    return true;
}

template <typename Length>
bool pushCountedString(lua_State* L, Reader& r, bool swap) {
    const size_t start = r.pos;
    Length n;
    if (!readValue(r, swap, &n))
        return false;
    const uint64_t wanted = static_cast<uint64_t>(n);
    if (wanted > r.len - r.pos) {
        r.pos = start;
        return false;
    }
    lua_pushlstring(L, r.data + r.pos, static_cast<size_t>(wanted));
    r.pos += static_cast<size_t>(wanted);
    return true;
}

bool pushZeroTerminated(lua_State* L, Reader& r) {
    if (!r.has(1))
        return false;
    const char* start = r.data + r.pos;
    const void* zero = std::memchr(start, '\0', r.len - r.pos);
    const size_t n = zero ? static_cast<const char*>(zero) - start : r.len - r.pos;
    lua_pushlstring(L, start, n);
    r.pos += n + 1;  // past the terminator (or one past the end, as lpack reports it)
    return true;
}

// Pushes one value for letter c; false when the input is exhausted.
bool unpackOne(lua_State* L, Reader& r, int c, bool swap) {
    switch (c) {
        case 'z':
            return pushZeroTerminated(L, r);
        case 'p':
            return pushCountedString<unsigned char>(L, r, swap);
        case 'P':
            return pushCountedString<unsigned short>(L, r, swap);
        case 'a':
            return pushCountedString<size_t>(L, r, swap);
        case 'n':
            return pushNumber<lua_Number>(L, r, swap);
        case 'd':
            return pushNumber<double>(L, r, swap);
        case 'f':
            return pushNumber<float>(L, r, swap);
        case 'c':
            return pushNumber<signed char>(L, r, swap);
        case 'b':
            return pushNumber<unsigned char>(L, r, swap);
        case 'h':
            return pushNumber<short>(L, r, swap);
        case 'H':
            return pushNumber<unsigned short>(L, r, swap);
        case 'i':
            return pushNumber<int>(L, r, swap);
        case 'I':
            return pushNumber<unsigned int>(L, r, swap);
        case 'l':
            return pushNumber<long>(L, r, swap);
        case 'L':
            return pushNumber<unsigned long>(L, r, swap);
        default:
            badCode(L, c);
            return false;
    }
}

// Unpacks the letters of f into the stack; returns how many values it pushed.
int unpackAll(lua_State* L, Reader& r, const char* f) {
    int pushed = 0;
    bool swap = false;
    while (*f) {
        const int c = *f++;
        int n = readCount(L, f);
        luaL_checkstack(L, 2, "too many results to unpack");
        if (c == '<' || c == '>' || c == '=') {
            swap = swapFor(c);
        } else if (c == 'A') {
            // A<n> reads n bytes into one string; A alone reads one byte.
            if (!r.has(static_cast<size_t>(n)))
                return pushed;
            lua_pushlstring(L, r.data + r.pos, static_cast<size_t>(n));
            r.pos += static_cast<size_t>(n);
            ++pushed;
        } else if (c != ' ' && c != ',') {
            for (; n > 0; --n) {
                luaL_checkstack(L, 2, "too many results to unpack");
                if (!unpackOne(L, r, c, swap))
                    return pushed;
                ++pushed;
            }
        }
    }
    return pushed;
}

int unpack(lua_State* L) {
    Reader r;
    r.data = luaL_checklstring(L, 1, &r.len);
    const char* f = luaL_checkstring(L, 2);
    const lua_Number init = luaL_optnumber(L, 3, 1);
    luaL_argcheck(L, init >= 1, 3, "initial position must be 1 or greater");
    // Past the end nothing is read and init comes back as the position.
    r.pos = static_cast<size_t>(init < 9.0e15 ? init : 9.0e15) - 1;
    lua_pushnil(L);  // placeholder for the next position
    const int pushed = unpackAll(L, r, f);
    lua_pushnumber(L, static_cast<lua_Number>(r.pos) + 1);
    lua_replace(L, -pushed - 2);
    return pushed + 1;
}

}  // namespace

extern "C" int luaopen_pack(lua_State* L) {
    static const luaL_Reg functions[] = {{"pack", pack}, {"unpack", unpack}, {nullptr, nullptr}};
    luaL_register(L, LUA_STRLIBNAME, functions);
    return 1;
}
