// Critical sections: a lock one thread may enter more than once.
#pragma once
#include "winsim/api/base.h"

// Room for the host's recursive mutex; what it holds is winsim's own business.
struct CRITICAL_SECTION {
  alignas(16) unsigned char opaque[64];
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

// Named mutexes; "Global\" names are seen from every session.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
#define MUTEX_ALL_ACCESS 0x001F0001

// Boundary descriptors and private namespaces (Windows Vista and later; the
// product finds them by name). A boundary descriptor is released with
// DeleteBoundaryDescriptor, a namespace handle with ClosePrivateNamespace.
HANDLE CreateBoundaryDescriptorW(LPCWSTR name, ULONG flags);
BOOL AddSIDToBoundaryDescriptor(HANDLE* boundaryDescriptor, PVOID requiredSid);
void DeleteBoundaryDescriptor(HANDLE boundaryDescriptor);
HANDLE CreatePrivateNamespaceW(LPSECURITY_ATTRIBUTES attributes, LPVOID boundaryDescriptor, LPCWSTR aliasPrefix);
HANDLE OpenPrivateNamespaceW(LPVOID boundaryDescriptor, LPCWSTR aliasPrefix);
BOOLEAN ClosePrivateNamespace(HANDLE handle, ULONG flags);
