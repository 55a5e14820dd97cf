// Settings of the WPS reader (GetWpsText itself is declared in readers.h).
#pragma once
#include <string>

namespace trawlet {

// The password handed to the server with every document: a dummy, so that a
// document protected by a real password fails to open instead of asking for it.
std::u16string wpsDummyPassword();
void setWpsDummyPassword(const std::u16string& password);

}  // namespace trawlet
