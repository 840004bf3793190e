#include "manager/protocol/JsonStringMap.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

std::map<std::string, std::string> jsonToStringMap(const std::string& text) {
    std::map<std::string, std::string> map;
    if (text.empty()) {
        return map;
    }
    // Iterative: a deeply nested text from a peer cannot exhaust the stack.
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag>(text.c_str());
    if (doc.HasParseError() || !doc.IsObject()) {
        return map;
    }
    for (const auto& member : doc.GetObject()) {
        if (!member.value.IsString()) {
            return {};
        }
    }
    for (const auto& member : doc.GetObject()) {
        // With their lengths: a decoded \u0000 is a byte of the text like any other.
        map.emplace(std::string(member.name.GetString(), member.name.GetStringLength()),
                    std::string(member.value.GetString(), member.value.GetStringLength()));
    }
    return map;
}

std::string stringMapToJson(const std::map<std::string, std::string>& map) {
    if (map.empty()) {
        return std::string();
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    for (const auto& [key, value] : map) {
        writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()), true);
        writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()), true);
    }
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}
