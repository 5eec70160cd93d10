// The process-wide log object: console, Report.log and the enciphered Debug.log.
#pragma once
#include "log/log_stream.h"
#include "platform/win32.h"

class CDebugAgent {
 public:
  static CDebugAgent* GetInstance();

  // Creates the log directory, opens both files and keys the cipher.
  virtual int Open();
  virtual ~CDebugAgent();
  // Enciphers message[0..length) in place and writes it to Debug.log.
  virtual int WriteDebugLog(wchar_t* message, int length);

  // Level 0: Debug.log only. Any other level: console, Report.log, Debug.log.
  int Print(int level, const wchar_t* format, ...);

  // Pushes both logs' buffered bytes to their files; called before the tool
  // blocks, so a window closed there loses nothing already reported.
  void Flush();

  // Cipher state (RC4), public for the key schedule and the stream cipher.
  unsigned char permutation[256];
  int i;
  int j;
  int keyLength;

 private:
  CDebugAgent();
  LogStream* reportStream_ = nullptr;
  LogStream* debugStream_ = nullptr;
};
