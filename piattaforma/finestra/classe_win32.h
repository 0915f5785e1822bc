// Il nome della classe della finestra di questo strato su Windows: la registra
// finestra_win32.cpp, e una seconda istanza del programma la cerca per portare davanti
// quella già aperta.
#pragma once

namespace finestra {

inline constexpr wchar_t CLASSE_FINESTRA[] = L"MarvolenFinestraWebView2";

}  // namespace finestra
