// The process-wide log object: console, Report.log and the enciphered Debug.log.
#pragma once
#include "log/log_stream.h"
#include "platform/win32.h"

class CDebugAgent {
 public:
  // The process-wide instance, made on the first call; it never opens files.
  static CDebugAgent* GetInstance();

  // Creates the log directory, opens both files and keys the cipher (with
  // [options] DebugLogKey of .\Configuration.ini when that is 256
  // hexadecimal digits, else the built-in key). Non-zero only when both
  // files are open and took their byte-order marks.
  virtual int Open();
  virtual ~CDebugAgent();
  // Enciphers message[0..length) in place and writes it to Debug.log.
  // Non-zero when it was written.
  virtual int WriteDebugLog(wchar_t* message, int length);

  // Level 0: Debug.log only. Any other level: console, Report.log, Debug.log.
  // A message of 65535 units or more is dropped (0). Threads take turns.
  // Report.log receives each message at once, so a run that is killed keeps
  // everything it reported.
  int Print(int level, const wchar_t* format, ...);

  // Pushes both logs' buffered bytes to their files; called before the tool
  // blocks, so a window closed there loses nothing already reported.
  void Flush();

  // Everything both logs have been given is in their files, on disk: called
  // before every change the tool makes to the machine, so that a run killed
  // at any point keeps the lines naming what it changed.
  void Commit();

  // Whether both logs are open and every write to them so far succeeded.
  bool LogsWritten();

  // Units of the message buffer, the terminator included.
  static const int kMessageCapacity = 65535;

  // Cipher state (RC4), public for the key schedule and the stream cipher.
  unsigned char permutation[256];
  int i;
  int j;
  int keyLength;

 private:
  CDebugAgent();
  LogStream reportStream_;
  LogStream debugStream_;
  CRITICAL_SECTION lock_;
  // Kept with the object so that a message costs no allocation or clearing.
  wchar_t message_[kMessageCapacity];
  unsigned char cipherBytes_[2 * (kMessageCapacity - 1)];
};
