// A fresh directory under the platform's temporary path for the copies a
// data upgrade step works on, removed with its files when the object goes
// (on every path out of the step).
#pragma once

#include <string>

namespace cu {

class CTemporaryDirectory {
public:
    CTemporaryDirectory() = default;
    ~CTemporaryDirectory() { Remove(); }
    CTemporaryDirectory(const CTemporaryDirectory&) = delete;
    CTemporaryDirectory& operator=(const CTemporaryDirectory&) = delete;

    // Makes the directory (removing one made before); false when none could be made.
    [[nodiscard]] bool Create();
    // Removes the files of the directory and the directory itself.
    void Remove() noexcept;

    bool made() const { return !path_.empty(); }
    const std::wstring& path() const { return path_; }

    // Copies source into the directory as fileName (overwriting) and clears a
    // read-only attribute that the copy took over, so that the copy can be
    // worked on. *copyPath receives the copy's path. False when the directory
    // was not made or the copy failed.
    [[nodiscard]] bool CopyInto(const std::wstring& source, const wchar_t* fileName, std::wstring* copyPath) const;

private:
    std::wstring path_;
};

// Copies source to target (overwriting) and clears a read-only attribute that
// the copy took over from source.
[[nodiscard]] bool CopyFileWritable(const std::wstring& source, const std::wstring& target);

} // namespace cu
