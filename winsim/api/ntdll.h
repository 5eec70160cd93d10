// Native status codes and information classes of the ntdll query functions.
//
// The product finds NtQueryInformationThread and NtQueryInformationProcess only
// with GetProcAddress on "ntdll.dll" and brings its own types for them, as no
// header of the Windows build declares them; so win32.h does not include this
// header: winsim's implementation and its tests do.
#pragma once
#include "winsim/api/base.h"

typedef LONG NTSTATUS;

#define STATUS_SUCCESS ((NTSTATUS)0x00000000L)
#define STATUS_PARTIAL_COPY ((NTSTATUS)0x8000000DL)
#define STATUS_UNSUCCESSFUL ((NTSTATUS)0xC0000001L)
#define STATUS_INVALID_INFO_CLASS ((NTSTATUS)0xC0000003L)
#define STATUS_INFO_LENGTH_MISMATCH ((NTSTATUS)0xC0000004L)
#define STATUS_ACCESS_VIOLATION ((NTSTATUS)0xC0000005L)
#define STATUS_INVALID_HANDLE ((NTSTATUS)0xC0000008L)
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000DL)
#define STATUS_ACCESS_DENIED ((NTSTATUS)0xC0000022L)
#define STATUS_OBJECT_TYPE_MISMATCH ((NTSTATUS)0xC0000024L)

// Information classes this simulation answers.
#define ThreadBasicInformation 0
#define ThreadQuerySetWin32StartAddress 9
#define ProcessBasicInformation 0

// For the 64-bit tool: a WOW64 process's PEB32 as a ULONG_PTR.
#define ProcessWow64Information 26

// The record sizes of those classes in the 32-bit layout and the 64-bit one
// (THREAD_BASIC_INFORMATION: TebBaseAddress at 8, ClientId at 16 and 24;
// PROCESS_BASIC_INFORMATION: PebBaseAddress at 8, UniqueProcessId at 32).
#define THREAD_BASIC_INFORMATION_SIZE_32 28
#define PROCESS_BASIC_INFORMATION_SIZE_32 24
#define THREAD_BASIC_INFORMATION_SIZE_64 48
#define PROCESS_BASIC_INFORMATION_SIZE_64 48

typedef NTSTATUS(WINAPI* PFN_NtQueryInformationThread)(HANDLE thread, ULONG informationClass, PVOID information,
                                                       ULONG length, PULONG returnLength);
typedef NTSTATUS(WINAPI* PFN_NtQueryInformationProcess)(HANDLE process, ULONG informationClass, PVOID information,
                                                        ULONG length, PULONG returnLength);
