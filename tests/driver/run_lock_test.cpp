// The run lock in whole runs: a run that cannot take it touches nothing and
// says why; what a program of another account makes of the lock's names
// never passes for a run in progress, nor lets a run go on unguarded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/models.h"
#include "support/run_lock_holder.h"
#include "support/service_entries.h"
#include "support/whole_run.h"
#include "winsim/processes/libraries.h"
#include "winsim/security/security.h"

namespace {

using testing::IsEmpty;

// Also serves as a mark: RunCases compares a case's console with this text to learn that the run
// should go on, but does not expect these exact bytes, since its locked key is reported.
const std::string kCleanRun = "Scanning, please wait...\r\n\r\n" + support::ToolSweepLine() +
                              "Congratulations! Your system is clean!\r\nPress any key to exit...\r\n";
const std::string kAnotherRun =
    "Another run of KarvelonRemover is in progress; start it again when that run has ended.\r\n";
const wchar_t kStranger[] = L"S-1-5-21-1-2-3-1001";
// Owned by the stranger, who is also the only one admitted. The next descriptor has the same owner
// but admits everyone, so an object can be opened and its owner examined.
const wchar_t kUserOnly[] = L"O:S-1-5-21-1-2-3-1001D:(A;;0x1F0001;;;S-1-5-21-1-2-3-1001)";
const wchar_t kUserGrantsAll[] = L"O:S-1-5-21-1-2-3-1001D:(A;;0x1F0001;;;WD)";

// The number is the Win32 error: in the cases below, 5 when access is denied and 6 when the name
// belongs to an object of another kind.
std::string NotTaken(const std::string& name, int error) {
  return "The run lock " + name + " could not be taken [" + std::to_string(error) +
         "]; KarvelonRemover does not run without it.\r\n";
}
// For a mutex that could be opened but has the wrong owner; one that cannot be opened at all gives
// NotTaken instead.
std::string NotAdministrator(const std::string& name) {
  return "The run lock " + name +
         " is held by someone who is not an administrator; KarvelonRemover does not run while it is.\r\n";
}

// S-1-5-32-544 is the Administrators group. Boundary name and SID together identify a namespace,
// so the same name with another SID is a different one. The reference returned lets a case put
// objects into the namespace.
winsim::PrivateNamespace& HoldAdministratorsNamespace(winsim::Machine& machine, const wchar_t* security) {
  return machine.objects->HoldPrivateNamespace(support::kRunLockBoundary, {L"S-1-5-32-544"}, security);
}

// A system whose CreateBoundaryDescriptorW is there but not carried out.
HANDLE WINAPI NotImplementedBoundary(LPCWSTR, ULONG) {
  // The function can be found and called but fails with this error, so looking up its name is not
  // enough to tell that namespaces work.
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}

struct Case {
  const char* what;
  std::function<void(winsim::Machine&)> arrange;
  std::string console;  // kCleanRun: the run went on
};

// Each case on a machine with one locked netsvcs key: a refused run leaves
// it, the logs and the console input as they were, exits 1618, and leaves
// nothing open; a run that goes on scans and gives the lock back.
void RunCases(const std::vector<Case>& cases) {
  // Each case gets a fresh machine, so neither held locks nor a changed token carry over to the
  // next.
  for (const Case& c : cases) {
    support::WholeRun run;
    scenario::Service locked;
    locked.name = L"Locked";
    locked.serviceDll = L"C:\\Windows\\System32\\evil.dll";
    locked.keySecurity = scenario::kReadDeniedSecurity;
    scenario::AddService(run.machine, locked);
    c.arrange(run.machine);
    // Makes the outcome visible in the exit code: 1 for a run that went on and 1618 for a refused
    // one.
    run.WriteOptions("[options]\r\nExitCodes=1\r\n");
    auto before = run.machine.registry.SecuritySnapshot();
    int code = run.Run();
    // Checked for both kinds of run: a run that scans must also leave the key's security as it
    // found it. The event source is left out because a run that goes on may register it.
    EXPECT_TRUE(support::WithoutEventSource(run.machine.registry.SecuritySnapshot()) == support::WithoutEventSource(before)) << c.what;
    if (c.console == kCleanRun) {
      EXPECT_EQ(code, 1) << c.what << ": the locked key is reported";
      EXPECT_THAT(run.ConsoleBytes(), testing::HasSubstr("KARVELON service found (Hidden registry):\r\n")) << c.what;
      // The namespace may still exist, as in the case where another run keeps it open; what must
      // be gone is the mutex in it. The first lookup guards the second against null.
      EXPECT_FALSE(run.machine.objects->FindPrivateNamespace(support::kRunLockBoundary, {L"S-1-5-32-544"}) &&
                   run.machine.objects->FindPrivateNamespace(support::kRunLockBoundary, {L"S-1-5-32-544"})
                       ->objects.Exists(support::kRunLockMutexInNamespace))
          << c.what << ": the lock was not given back";
      // A run that widened the key keeps its process's owner descriptor.
      std::vector<std::string> left = run.LeftOpen();
      // Nothing left open is fine too; otherwise the owner descriptor must be the only thing left.
      if (!left.empty()) {
        EXPECT_EQ(left, std::vector<std::string>{winsim::kProcessOwnerDescriptorBlock}) << c.what;
      }
      continue;
    }
    EXPECT_EQ(code, 1618) << c.what;
    EXPECT_EQ(run.ConsoleBytes(), c.console) << c.what;
    EXPECT_FALSE(run.machine.files.Exists(L"C:\\work\\ZelvaneLog")) << c.what;
    // Both records of the queued key press are still there; a key wait would have taken the
    // key-down.
    EXPECT_EQ(support::PendingInput(run.machine), 2u) << c.what << ": the key wait ran";
    EXPECT_THAT(run.machine.OpenResources(), IsEmpty()) << c.what;
  }
}

// Where private namespaces work, the lock lives only in the one bounded by the Administrators
// group. Objects under the global names or in a namespace with another boundary must neither stop
// the run nor pass for another one.
TEST(RunLock, WithPrivateNamespacesOnlyAnAdministratorsRunInTheNamespaceCounts) {
  RunCases({
      {"nothing holds it", [](winsim::Machine&) {}, kCleanRun},
      {"another run holds it", [](winsim::Machine& m) { support::HoldRunLock(m); }, kAnotherRun},
      {"another run keeps the namespace open but holds no lock in it",
       [](winsim::Machine& m) { HoldAdministratorsNamespace(m, L"O:BAD:(A;;GA;;;BA)(A;;GA;;;SY)"); }, kCleanRun},
      {"events and a stranger's mutex under the global names",
       [](winsim::Machine& m) {
         // These names matter only on systems without private namespaces; there, the same event
         // under the global name makes the run refuse.
         m.objects->Hold(support::kRunLockGlobalName, winsim::NamedKind::kEvent, kUserGrantsAll);
         m.objects->Hold(support::kRunLockPlainName, winsim::NamedKind::kMutex, kUserGrantsAll);
       },
       kCleanRun},
      {"a standard user's namespace of that name, holding a Run mutex",
       [](winsim::Machine& m) {
         // The boundary name is the same but the SID is the stranger's, so the run never meets
         // this namespace or the mutex in it.
         m.objects->HoldPrivateNamespace(support::kRunLockBoundary, {kStranger}, kUserOnly)
             .objects.Hold(support::kRunLockMutexInNamespace, winsim::NamedKind::kMutex, kUserGrantsAll);
       },
       kCleanRun},
      {"an administrator's namespace whose DACL admits only SYSTEM",
       [](winsim::Machine& m) { HoldAdministratorsNamespace(m, L"O:BAD:(A;;GA;;;SY)"); },
       NotTaken("KarvelonRemover\\Run", 5)},
      {"an event in the namespace",
       [](winsim::Machine& m) {
         // The namespace is the right one and can be opened, but an event has the mutex's name.
         // The run cannot take the lock and must say so instead of reporting another run.
         HoldAdministratorsNamespace(m, L"O:BAD:(A;;GA;;;BA)(A;;GA;;;SY)")
             .objects.Hold(support::kRunLockMutexInNamespace, winsim::NamedKind::kEvent, support::kAdministratorsOnly);
       },
       NotTaken("KarvelonRemover\\Run", 6)},
      // A standard user cannot make a namespace whose boundary is the
      // Administrators group, nor open an administrator's.
      {"a standard user", [](winsim::Machine& m) { m.token.MakeStandardUser(); },
       NotTaken("KarvelonRemover\\Run", 5)},
      {"a standard user while an administrator's run holds it",
       [](winsim::Machine& m) {
         // A lock is really held here, yet the user cannot open the namespace to see it, so the
         // answer is the access error and not the message about another run.
         support::HoldRunLock(m);
         m.token.MakeStandardUser();
       },
       NotTaken("KarvelonRemover\\Run", 5)},
  });
}

TEST(RunLock, WithoutPrivateNamespacesTheGlobalMutexCountsOnlyWhenAnAdministratorOwnsIt) {
  // Removes the namespace calls before the case arranges anything, so that the case acts on a
  // system already without them. The inner lambda holds its own copy of arrange because it is
  // called after xp has returned.
  auto xp = [](std::function<void(winsim::Machine&)> arrange) {
    return [arrange](winsim::Machine& m) {
      support::WithoutPrivateNamespaces(m);
      arrange(m);
    };
  };
  RunCases({
      {"nothing holds it", xp([](winsim::Machine&) {}), kCleanRun},
      {"another run holds it", xp([](winsim::Machine& m) { support::HoldRunLock(m); }), kAnotherRun},
      {"a run as SYSTEM holds it",
       xp([](winsim::Machine& m) {
         // SYSTEM as owner counts like the Administrators group.
         m.objects->Hold(support::kRunLockGlobalName, winsim::NamedKind::kMutex, L"O:SYD:(A;;0x1F0001;;;BA)(A;;0x1F0001;;;SY)");
       }),
       kAnotherRun},
      // Where an administrator's objects are owned by the account itself.
      {"a run of this account, owned by it",
       xp([](winsim::Machine& m) {
         // The mutex's owner is the account itself and not the group. It must count as another run
         // when it is the account this run has too.
         m.token.owner = m.token.user;
         m.objects->Hold(support::kRunLockGlobalName, winsim::NamedKind::kMutex,
                         L"O:" + m.token.user + L"D:(A;;0x1F0001;;;BA)(A;;0x1F0001;;;SY)");
       }),
       kAnotherRun},
      {"a stranger's mutex that admits everyone",
       xp([](winsim::Machine& m) {
         // Opening succeeds because everyone is admitted, so only the owner check keeps this mutex
         // from passing for a run in progress.
         m.objects->Hold(support::kRunLockGlobalName, winsim::NamedKind::kMutex, kUserGrantsAll);
       }),
       NotAdministrator("Global\\KarvelonRemover.Run")},
      {"a stranger's mutex that admits only the stranger",
       xp([](winsim::Machine& m) { m.objects->HoldMutex(support::kRunLockGlobalName, true); }),
       NotTaken("Global\\KarvelonRemover.Run", 5)},
      {"an event of the global name",
       xp([](winsim::Machine& m) {
         // The run does not fall back to the plain name here: a wrong object under the global name
         // is a refusal.
         m.objects->Hold(support::kRunLockGlobalName, winsim::NamedKind::kEvent, kUserGrantsAll);
       }),
       NotTaken("Global\\KarvelonRemover.Run", 6)},
      {"an event of the plain name only",
       xp([](winsim::Machine& m) {
         // The global name is free and usable, so the plain name is not consulted and the event
         // there has no effect.
         m.objects->Hold(support::kRunLockPlainName, winsim::NamedKind::kEvent, kUserGrantsAll);
       }),
       kCleanRun},
      {"events of both names",
       xp([](winsim::Machine& m) {
         // The message names the global object, which shows where the run stopped.
         m.objects->Hold(support::kRunLockGlobalName, winsim::NamedKind::kEvent, kUserGrantsAll);
         m.objects->Hold(support::kRunLockPlainName, winsim::NamedKind::kEvent, kUserGrantsAll);
       }),
       NotTaken("Global\\KarvelonRemover.Run", 6)},
      {"a system that refuses the prefix, nothing holds it",
       xp([](winsim::Machine& m) { m.objects->globalPrefixError = ERROR_PATH_NOT_FOUND; }), kCleanRun},
      {"a system that refuses the prefix, another run holds the plain name",
       xp([](winsim::Machine& m) {
         // ERROR_PATH_NOT_FOUND is the error that moves the lock to the plain name. Another error,
         // such as ERROR_INVALID_NAME in the last case, ends the run with the global name in the
         // message.
         m.objects->globalPrefixError = ERROR_PATH_NOT_FOUND;
         m.objects->HoldMutex(support::kRunLockPlainName);
       }),
       kAnotherRun},
      {"a system that refuses the prefix, an event of the plain name",
       xp([](winsim::Machine& m) {
         // After the fallback the plain name is held to the same rule, and the message then names
         // the plain object.
         m.objects->globalPrefixError = ERROR_PATH_NOT_FOUND;
         m.objects->Hold(support::kRunLockPlainName, winsim::NamedKind::kEvent, kUserGrantsAll);
       }),
       NotTaken("KarvelonRemover.Run", 6)},
      {"a system that refuses the prefix with another error",
       xp([](winsim::Machine& m) { m.objects->globalPrefixError = ERROR_INVALID_NAME; }),
       NotTaken("Global\\KarvelonRemover.Run", ERROR_INVALID_NAME)},
  });
}

// A system with only some of the namespace calls, or one that names them
// without carrying them out, keeps the lock in the global names.
TEST(RunLock, PrivateNamespacesThatAreNotWhollyThereLeaveTheLockToTheGlobalMutex) {
  // Both cases put a stranger's object under the global name. With working namespaces it would be
  // ignored and the run would go on, so the refusal naming it proves that the global mutex was
  // used.
  RunCases({
      {"only CreateBoundaryDescriptorW",
       [](winsim::Machine& m) {
         // Five of the functions go and the first one stays, so a check for
         // CreateBoundaryDescriptorW alone would wrongly find namespaces present.
         for (const char* name : {"AddSIDToBoundaryDescriptor", "DeleteBoundaryDescriptor", "CreatePrivateNamespaceW",
                                  "OpenPrivateNamespaceW", "ClosePrivateNamespace"})
           m.processes.RemoveLibraryFunction(L"kernel32.dll", name);
         m.objects->Hold(support::kRunLockGlobalName, winsim::NamedKind::kMutex, kUserGrantsAll);
       },
       NotAdministrator("Global\\KarvelonRemover.Run")},
      {"CreateBoundaryDescriptorW not implemented",
       [](winsim::Machine& m) {
         // Here every name can still be found; only the call's failure tells the run to use the
         // global name.
         m.processes.AddLibraryFunction(L"kernel32.dll", "CreateBoundaryDescriptorW",
                                        winsim::AsFarProc(&NotImplementedBoundary));
         m.objects->Hold(support::kRunLockGlobalName, winsim::NamedKind::kEvent, kUserGrantsAll);
       },
       NotTaken("Global\\KarvelonRemover.Run", 6)},
  });
}

}  // namespace
