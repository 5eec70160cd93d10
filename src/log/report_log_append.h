// A line added to the Report.log that another run of the tool (the 64-bit
// build the launcher started) wrote, for what only the launcher knows.
#pragma once

// Appends `text` in Report.log's line layout to ZelvaneLog\Report.log when
// that file exists and is a log (begins with its mark). True when written.
bool AppendToReportLog(const wchar_t* text);
