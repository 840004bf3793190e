#pragma once

#include <map>
#include <string>

// The text of a JSON object whose members are all strings, and the string map it stands for.

// The map of the object's members, the first of two equal names winning; names and values keep
// every byte, zero characters (\u0000) included. The text itself ends at its first raw zero
// byte. An empty text, a text that does not parse, a root that is not an object and an object
// with a member that is not a string all give an empty map.
std::map<std::string, std::string> jsonToStringMap(const std::string& text);

// The compact JSON object text of the map, members in map order; the empty text for an empty
// map. Control characters and zero bytes are escaped (a zero byte as \u0000), other bytes
// written as they are, so jsonToStringMap gives the map back whole.
std::string stringMapToJson(const std::map<std::string, std::string>& map);
