// JSON text to and from ds_map trees (json_decode and json_encode).
#pragma once

#include <cstdint>
#include <string>

// The id of a new ds_map holding the text's members (text that is no JSON object is wrapped
// as the member "default"); -1 when the text does not parse even so.
int32_t Json_Decode(const char* text);
// The JSON text of the ds_map with that id and everything nested in it; "" when there is no
// such map. A structure met again inside itself is written as null.
std::string Json_Encode(int32_t mapId);
