#pragma once

#include <map>
#include <string>

namespace cocos2d {

// Per-user settings, kept as text under their keys and stored in an XML file in the writable
// path ("UserDefault.xml"). Every change is written to the file at once.
class UserDefault {
public:
    static UserDefault* getInstance();
    static void destroyInstance();

    bool getBoolForKey(const char* key);
    virtual bool getBoolForKey(const char* key, bool defaultValue);
    int getIntegerForKey(const char* key);
    virtual int getIntegerForKey(const char* key, int defaultValue);
    float getFloatForKey(const char* key);
    virtual float getFloatForKey(const char* key, float defaultValue);
    double getDoubleForKey(const char* key);
    virtual double getDoubleForKey(const char* key, double defaultValue);
    std::string getStringForKey(const char* key);
    virtual std::string getStringForKey(const char* key, const std::string& defaultValue);

    virtual void setBoolForKey(const char* key, bool value);
    virtual void setIntegerForKey(const char* key, int value);
    virtual void setFloatForKey(const char* key, float value);
    virtual void setDoubleForKey(const char* key, double value);
    virtual void setStringForKey(const char* key, const std::string& value);

    virtual void deleteValueForKey(const char* key);
    // Writes the settings to the file; false when the file cannot be written.
    virtual bool flush();
    // Removes every stored setting, in memory and in the file.
    virtual void clearData();

    static const std::string& getXMLFilePath();
    static bool isXMLFileExist();

    virtual ~UserDefault();

protected:
    UserDefault();

private:
    bool hasKey(const char* key) const;
    void setValue(const char* key, const std::string& value);
    void load();

    std::map<std::string, std::string> _values;
    static std::string s_filePath;
};

}  // namespace cocos2d
