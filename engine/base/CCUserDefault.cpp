/*
 * Keeps settings as strings in a map and mirrors the whole map to an XML file. The first
 * getInstance() loads the file; after that, reads are answered from memory, and each setter
 * converts its value to text and passes it to setValue, which stores it and calls flush(). Typed
 * getters parse the text again on each call, so a key is not bound to the type it was written
 * with. destroyInstance() drops both the object and the cached path, so the next getInstance()
 * loads afresh.
 */
#include "base/CCUserDefault.h"

#include <tinyxml2.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/CCFileUtils.h"
#include "base/CCLog.h"

namespace cocos2d {

namespace {

UserDefault* g_userDefault = nullptr;
const char* const kRootElement = "userDefaultRoot";
const char* const kEntryElement = "entry";
const char* const kKeyAttribute = "key";

std::string formatNumber(const char* format, double value) {
    // 64 characters are ample for the formats used here: "%.17g" needs at most 24, as in a
    // negative number with a three-digit exponent.
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string UserDefault::s_filePath;

UserDefault* UserDefault::getInstance() {
    if (!g_userDefault) {
        g_userDefault = new UserDefault();
    }
    return g_userDefault;
}

void UserDefault::destroyInstance() {
    // Nothing is flushed here, because each change was already written when it was made. Pointers
    // from getInstance() are invalid afterwards.
    delete g_userDefault;
    g_userDefault = nullptr;
    // The next instance follows the writable path of its time.
    s_filePath.clear();
}

UserDefault::UserDefault() {
    load();
}

UserDefault::~UserDefault() = default;

const std::string& UserDefault::getXMLFilePath() {
    // The path is worked out once and cached; a later change of the writable path is not seen
    // until destroyInstance() clears it.
    if (s_filePath.empty()) {
        s_filePath = FileUtils::getInstance()->getWritablePath() + "UserDefault.xml";
    }
    return s_filePath;
}

bool UserDefault::isXMLFileExist() {
    return access(getXMLFilePath().c_str(), F_OK) == 0;
}

void UserDefault::load() {
    // A missing file is normal on a first start, so it is not logged and the map simply stays
    // empty.
    if (!isXMLFileExist()) {
        return;
    }
    tinyxml2::XMLDocument document;
    if (document.LoadFile(getXMLFilePath().c_str()) != tinyxml2::XML_SUCCESS) {
        log("UserDefault: cannot read %s: %s", getXMLFilePath().c_str(), document.ErrorStr());
        return;
    }
    const tinyxml2::XMLElement* root = document.FirstChildElement(kRootElement);
    if (!root) {
        return;
    }
    for (const tinyxml2::XMLElement* entry = root->FirstChildElement(kEntryElement); entry;
         entry = entry->NextSiblingElement(kEntryElement)) {
        // Entries without a key attribute are skipped, and if a key occurs twice the later entry
        // wins.
        const char* key = entry->Attribute(kKeyAttribute);
        if (key) {
            const char* text = entry->GetText();
            // GetText returns null for an element without text, which is how an empty string comes
            // back from the file.
            _values[key] = text ? text : "";
        }
    }
}

bool UserDefault::flush() {
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement(kRootElement);
    document.InsertEndChild(root);
    // The file is rebuilt from the whole map each time, with entries in key order because std::map
    // is sorted.
    for (const auto& [key, value] : _values) {
        tinyxml2::XMLElement* entry = document.NewElement(kEntryElement);
        entry->SetAttribute(kKeyAttribute, key.c_str());
        entry->SetText(value.c_str());
        root->InsertEndChild(entry);
    }
    // Write beside the file and rename over it, so a crash never leaves half a file.
    const std::string& path = getXMLFilePath();
    std::string temporary = path + ".tmp";
    if (document.SaveFile(temporary.c_str()) != tinyxml2::XML_SUCCESS ||
        rename(temporary.c_str(), path.c_str()) != 0) {
        log("UserDefault: cannot write %s", path.c_str());
        // Removes the temporary file after a failed write or rename; the settings in memory are
        // kept.
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool UserDefault::hasKey(const char* key) const {
    // A null key counts as absent, so the getters return their default for it.
    return key && _values.count(key) != 0;
}

void UserDefault::setValue(const char* key, const std::string& value) {
    // Null and empty keys are ignored without a log entry.
    if (!key || !*key) {
        return;
    }
    _values[key] = value;
    flush();
}

bool UserDefault::getBoolForKey(const char* key) {
    return getBoolForKey(key, false);
}

bool UserDefault::getBoolForKey(const char* key, bool defaultValue) {
    // Only the exact text "true" reads as true; a stored "1" gives false, not the default. hasKey
    // comes first in the getters because operator[] would insert an empty entry for a missing key,
    // and the next flush would save it.
    return hasKey(key) ? _values[key] == "true" : defaultValue;
}

int UserDefault::getIntegerForKey(const char* key) {
    return getIntegerForKey(key, 0);
}

int UserDefault::getIntegerForKey(const char* key, int defaultValue) {
    // The default covers only a missing key. Text that is no number gives 0, and "12abc" gives 12,
    // since strtol stops at the first character it cannot use.
    return hasKey(key) ? static_cast<int>(strtol(_values[key].c_str(), nullptr, 10)) : defaultValue;
}

float UserDefault::getFloatForKey(const char* key) {
    return getFloatForKey(key, 0.0f);
}

float UserDefault::getFloatForKey(const char* key, float defaultValue) {
    return hasKey(key) ? strtof(_values[key].c_str(), nullptr) : defaultValue;
}

double UserDefault::getDoubleForKey(const char* key) {
    return getDoubleForKey(key, 0.0);
}

double UserDefault::getDoubleForKey(const char* key, double defaultValue) {
    return hasKey(key) ? strtod(_values[key].c_str(), nullptr) : defaultValue;
}

std::string UserDefault::getStringForKey(const char* key) {
    // The temporary default lives until the call returns, and the result is a copy, so nothing
    // refers to it later.
    return getStringForKey(key, std::string());
}

std::string UserDefault::getStringForKey(const char* key, const std::string& defaultValue) {
    return hasKey(key) ? _values[key] : defaultValue;
}

void UserDefault::setBoolForKey(const char* key, bool value) {
    setValue(key, value ? "true" : "false");
}

void UserDefault::setIntegerForKey(const char* key, int value) {
    setValue(key, std::to_string(value));
}

void UserDefault::setFloatForKey(const char* key, float value) {
    // Nine significant digits are enough to read the same float back: 0.1f is stored as
    // "0.100000001".
    setValue(key, formatNumber("%.9g", value));
}

void UserDefault::setDoubleForKey(const char* key, double value) {
    // A double needs seventeen digits for the same round trip.
    setValue(key, formatNumber("%.17g", value));
}

void UserDefault::setStringForKey(const char* key, const std::string& value) {
    setValue(key, value);
}

void UserDefault::deleteValueForKey(const char* key) {
    // Deleting an absent key does not rewrite the file.
    if (hasKey(key)) {
        _values.erase(key);
        flush();
    }
}

void UserDefault::clearData() {
    _values.clear();
    flush();
}

}  // namespace cocos2d
