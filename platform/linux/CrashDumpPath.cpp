/*
 * Builds the path of a dump file in two steps. set() cleans the name parts, joins them to the
 * folder in _prefix and measures the result; compose() later copies that prefix and appends the
 * local time, using plain arithmetic and memcpy. compose() yields a path only after a set() that
 * accepted its folder.
 */
#include "CrashDumpPath.h"

#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// Path lengths are counted as UTF-16 units: one per UTF-8 sequence, two for a four-byte one.
size_t utf16Units(const char* text, size_t bytes) {
    // Continuation bytes (10xxxxxx) add nothing: C3 A9 counts 1, F0 9F 98 80 counts 2.
    size_t units = 0;
    for (size_t i = 0; i < bytes; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) {
            units += c >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

// Fills from the right and pads with zeros, so 7 in two digits gives "07". The value must not be
// negative, and digits beyond the width are lost.
void putDigits(char* out, long value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil_from_days).
void civilFromDays(long days, long* year, int* month, int* day) {
    // Moves day 0 to 0000-03-01, so that a leap day falls at the end of a counted year. 1970-01-01
    // becomes 719468: era 4, year 369 of the era, day 306, which is mp 10 and so January 1.
    days += 719468;
    // Division truncates toward zero; the subtraction makes it round down for negative days.
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    const long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long mp = (5 * dayOfYear + 2) / 153;
    *day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

}  // namespace

std::string CrashDumpPath::safeNamePart(const std::string& part) {
    std::string safe = part;
    for (size_t i = 0; i < safe.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(safe[i]);
        // Looks back in part, not safe, because an earlier dot of the run is already '_' there.
        // "a..b" becomes "a__b", while "a.b" stays.
        bool dotRun = c == '.' && ((i + 1 < safe.size() && safe[i + 1] == '.') ||
                                   (i > 0 && part[i - 1] == '.'));
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || dotRun) {
            safe[i] = '_';
        }
    }
    return safe;
}

void CrashDumpPath::set(const std::string& folder, const std::string& userInfo1,
                        const std::string& userInfo2, const std::string& viewName,
                        const LocalTimeOffsets& offsets) {
    // Cleared first, so a refused folder leaves no older path in use.
    _usable = false;
    _offsets = offsets;
    std::string dir = folder;
    // At most 4095 bytes pass, so with the added '/' the folder fits the 4096 that kBufferBytes
    // reserves for it.
    if (dir.empty() || dir.size() >= 4096 || dir.find('\0') != std::string::npos) {
        return;
    }
    if (dir.back() != '/') {
        dir += '/';
    }
    char name[kMaxNameBytes + 1];
    // A name longer than kMaxNameBytes is cut, not refused.
    std::snprintf(name, sizeof(name), "(%s)(%s)(%s)", safeNamePart(userInfo1).c_str(),
                  safeNamePart(userInfo2).c_str(), safeNamePart(viewName).c_str());
    const size_t nameBytes = std::strlen(name);
    std::memcpy(_prefix, dir.data(), dir.size());
    std::memcpy(_prefix + dir.size(), name, nameBytes);
    _prefixBytes = dir.size() + nameBytes;
    _prefix[_prefixBytes] = '\0';
    _prefixChars = utf16Units(_prefix, _prefixBytes);
    _usable = true;
}

bool CrashDumpPath::compose(time_t now, char* out) const {
    // The suffix is ASCII, so its bytes equal its characters: a prefix of 239 units just fits, 240
    // does not.
    if (!_usable || _prefixChars + kSuffixBytes > kMaxPathChars) {
        return false;
    }
    std::memcpy(out, _prefix, _prefixBytes);
    formatTimeSuffix(now + _offsets.at(now), out + _prefixBytes);
    return true;
}

void CrashDumpPath::formatTimeSuffix(time_t t, char out[kSuffixBytes + 1]) {
    long seconds = static_cast<long>(t);
    long days = seconds / 86400;
    long secondOfDay = seconds % 86400;
    // Times before 1970 borrow a day: -1 becomes day -1, second 86399.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    long year;
    int month, day;
    civilFromDays(days, &year, &month, &day);
    out[0] = '(';
    putDigits(out + 1, year, 4);
    putDigits(out + 5, month, 2);
    putDigits(out + 7, day, 2);
    putDigits(out + 9, secondOfDay / 3600, 2);
    putDigits(out + 11, secondOfDay / 60 % 60, 2);
    putDigits(out + 13, secondOfDay % 60, 2);
    // Six bytes include the terminator, which lands at out[20].
    std::memcpy(out + 15, ").dmp", 6);
}

}  // namespace platform
