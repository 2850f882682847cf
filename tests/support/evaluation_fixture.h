// The evaluation of a file list against real files in a fresh folder inside the program folder: the fixture, and
// what the log says of each listed file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/module_path.h"
#include "platform/text_encoding.h"
#include "support/file_digest.h"
#include "support/program_path.h"
#include "support/status_recorder.h"
#include "support/temp_dir.h"
#include "support/ui_session.h"
#include "support/update_log.h"
#include "ui/win_update.h"

struct CFileRecord {
    std::string Md5;
    std::string Path; // relative to the program folder
    int Update = 0;
};

class ManifestEvaluationTest : public testing::Test {
protected:
    // A record for a file in this test's folder.
    std::string In(const std::string& name) const { return Dir.Name() + "/" + name; }
    std::string Disk(const std::string& name) const { return Dir.File(name); }

    std::string List(const std::vector<CFileRecord>& records) const
    {
        std::string json = R"({"File":[)";
        for (size_t i = 0; i < records.size(); ++i) {
            std::string path;
            for (char c : records[i].Path)
                path += c == '\\' ? std::string("\\\\") : std::string(1, c);
            json += (i ? "," : "") + std::string(R"({"MD5":")") + records[i].Md5 + R"(","Url":"http://x/)" +
                    std::to_string(i) + R"(","Name":"n)" + std::to_string(i) + R"(","Path":")" + path +
                    R"(","Update":)" + std::to_string(records[i].Update) + "}";
        }
        return json + "]}";
    }

    int Evaluate(const std::string& payload) { return App.EvaluateManifest(payload); }
    std::vector<std::string> Queued() const
    {
        std::vector<std::string> paths;
        for (const UpdateFileEntry& entry : App.DownloadList)
            paths.push_back(entry.Path);
        return paths;
    }

    CTempDir Dir{ExeDirectory()};
    CUiSession Session;
    CWinUpdate App{"http://127.0.0.1:1"};
    CStatusRecorder Recorder{App};
};

// The events update.log gained since the object was made about listed files, without their time and thread.
class CLogEvents {
public:
    CLogEvents() : Start(ReadFileText(Path()).size()) {}
    // Current files have no line of their own: they are counted (CurrentFiles).
    std::vector<std::string> FileEvents() const { return Events("file \""); }
    // The files the evaluations since found current, as their tally lines count them.
    size_t CurrentFiles() const
    {
        size_t current = 0;
        for (const std::string& line : Events("file list: "))
            if (line.find(" current file") != std::string::npos)
                current += std::stoul(line.substr(11));
        return current;
    }

private:
    std::vector<std::string> Events(const std::string& start) const
    {
        std::string text = ReadFileText(Path());
        if (text.size() < Start) // rotated meanwhile: the new lines begin in update.log.1
            text = ReadFileText(Path() + ".1") + text;
        std::vector<std::string> events;
        size_t at = std::min(Start, text.size());
        for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            const size_t event = text.find("] ", at) + 2;
            if (text.compare(event, start.size(), start) == 0)
                events.push_back(text.substr(event, end - event));
        }
        return events;
    }
    static std::string Path() { return ProgramFilePath("update.log"); }
    size_t Start;
};

// The log event of a listed file.
inline std::string FileEvent(const std::string& path, const std::string& verdict)
{
    return "file " + LogQuote(NarrowForLog(path)) + ": " + verdict;
}

