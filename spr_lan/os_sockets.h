// The system's socket headers, for the spr_lan files whose calls both
// systems share (inet_pton, inet_ntop, the sockaddr structures): Winsock on
// Windows, the C library's elsewhere. Only spr_lan's own files include it.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif
