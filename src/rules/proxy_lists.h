#pragma once

// Qt-free: used by the Windows implementation of the system proxy.
#include <string>

namespace rules {

// The proxy a Windows proxy list names for a scheme ("http", "https"). The list holds entries
// separated by ';' or white space: "host:port" for every scheme, or "scheme=host:port" for one
// ("http=a:80;https=b:443;socks=c:1080"). An entry for the scheme wins over one for every scheme;
// a SOCKS entry is used when nothing else applies, as "socks4://host:port". Empty when the list
// names none.
std::wstring proxyForScheme(const std::wstring &list, const std::wstring &scheme);

// Whether a host is on a Windows proxy bypass list: patterns separated by ';' or white space,
// compared ignoring case, where '*' stands for any run of characters ("*.corp.example", "10.*") and
// "<local>" for any host name without a dot. A pattern may carry a scheme ("https://host"), which
// must then match too, and a port, which is ignored.
bool bypassesProxy(const std::wstring &bypassList, const std::wstring &scheme, const std::wstring &host);

} // namespace rules
