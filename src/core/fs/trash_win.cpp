// The Recycle Bin, through the shell's file operation (as QFile::moveToTrash uses it), with the
// program's own progress sink: just before the file goes the sink looks at it once more and asks
// whether the shell will recycle it; where it would delete it instead (a volume without a
// Recycle Bin, a file too large for it) the operation is refused and the file stays.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "fs/trash.h"
#include "platform/system_error.h"

namespace {

// The shell takes paths without the long-path prefix.
std::wstring shell_path(const NativePath& path) {
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        return L"\\" + path.substr(7);
    }
    if (path.rfind(L"\\\\?\\", 0) == 0) {
        return path.substr(4);
    }
    return path;
}

NativePath long_path(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\", 0) == 0) {
        return path;
    }
    if (path.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + path.substr(2);
    }
    return L"\\\\?\\" + path;
}

// The Recycle Bin's note of a file: "$I…" beside its "$R…".
NativePath note_of(const NativePath& file) {
    NativePath name = native_file_name(file);
    if (name.rfind(L"$R", 0) == 0) {
        name[1] = L'I';
    }
    return native_join(native_parent(file), name);
}

bool is_expected(const NativePath& path, const FileIdentity& expected) {
    const std::optional<FileIdentity> now = file_identity(path);
    return now && path_kind(path) == PathKind::regular && now->same_contents_as(expected);
}

class TrashSink final : public IFileOperationProgressSink {
  public:
    TrashSink(NativePath source, const FileIdentity& expected)
        : source(std::move(source)), expected(expected) {}

    std::optional<TrashStatus> refused;
    HRESULT result = E_FAIL;
    std::wstring placed;

    HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem*) override {
        if ((flags & TSF_DELETE_RECYCLE_IF_POSSIBLE) == 0) {
            refused = TrashStatus::no_trash;  // the shell would delete it for good
        } else if (!is_expected(source, expected)) {
            refused = TrashStatus::changed;
        }
        return refused ? HRESULT_FROM_WIN32(ERROR_CANCELLED) : S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT outcome,
                                             IShellItem* created) override {
        result = outcome;
        if (created != nullptr) {
            PWSTR name = nullptr;
            if (SUCCEEDED(created->GetDisplayName(SIGDN_FILESYSPATH, &name)) && name != nullptr) {
                placed = name;
                ::CoTaskMemFree(name);
            }
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id == IID_IUnknown || id == IID_IFileOperationProgressSink) {
            *object = static_cast<IFileOperationProgressSink*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }  // lives on the stack
    HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT,
                                             IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT,
                                           IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT,
                                           IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT,
                                          IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }

  private:
    NativePath source;
    FileIdentity expected;
    ULONG references = 1;
};

// COM for this thread while the operation lasts (a thread that has it already keeps its own).
struct ComScope {
    HRESULT started = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ~ComScope() {
        if (SUCCEEDED(started)) {
            ::CoUninitialize();
        }
    }
};

template <typename T>
struct Com {
    T* object = nullptr;
    ~Com() {
        if (object != nullptr) {
            object->Release();
        }
    }
};

// The words of an HRESULT: the Win32 error it carries, else the result itself (the system has
// words for both).
TrashOutcome failed(HRESULT result) {
    const DWORD code = HRESULT_FACILITY(result) == FACILITY_WIN32
                           ? static_cast<DWORD>(HRESULT_CODE(result))
                           : static_cast<DWORD>(result);
    return {TrashStatus::failed, {}, {}, windows_error_text(code)};
}

}  // namespace

TrashOutcome move_to_trash(const NativePath& path, const std::shared_ptr<const OpenedFolder>&,
                           const FileIdentity& expected) {
    if (!is_expected(path, expected)) {
        return {TrashStatus::changed, {}, {}, TRASH_CHANGED_TEXT};
    }
    const ComScope com;
    Com<IFileOperation> operation;
    HRESULT result = ::CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL,
                                        IID_PPV_ARGS(&operation.object));
    if (FAILED(result)) {
        return failed(result);
    }
    result = operation.object->SetOperationFlags(FOF_ALLOWUNDO | FOFX_RECYCLEONDELETE |
                                                 FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI);
    Com<IShellItem> item;
    if (SUCCEEDED(result)) {
        result = ::SHCreateItemFromParsingName(shell_path(path).c_str(), nullptr,
                                               IID_PPV_ARGS(&item.object));
    }
    TrashSink sink(path, expected);
    if (SUCCEEDED(result)) {
        result = operation.object->DeleteItem(item.object, &sink);
    }
    if (SUCCEEDED(result)) {
        result = operation.object->PerformOperations();
    }
    if (sink.refused) {
        return {*sink.refused,
                {},
                {},
                *sink.refused == TrashStatus::no_trash ? NO_TRASH_TEXT : TRASH_CHANGED_TEXT};
    }
    if (FAILED(result) || FAILED(sink.result)) {
        return failed(FAILED(result) ? result : sink.result);
    }
    if (sink.placed.empty()) {
        return {TrashStatus::failed, {}, {}, windows_error_text(ERROR_NOT_SUPPORTED)};
    }
    const NativePath placed = long_path(sink.placed);
    return {
        TrashStatus::done, {placed, note_of(placed)}, file_identity(placed).value_or(expected), {}};
}

namespace {

std::optional<RestoreStatus> trashed_state(const TrashPlace& place, const FileIdentity& trashed) {
    const std::optional<FileIdentity> now = file_identity(place.file);
    if (!now || !now->same_file_as(trashed)) {
        return RestoreStatus::gone;
    }
    if (!now->same_contents_as(trashed)) {
        return RestoreStatus::changed;
    }
    return std::nullopt;
}

}  // namespace

RestoreOutcome restore_from_trash(const TrashPlace& place, const FileIdentity& trashed,
                                  const NativePath& original,
                                  const std::shared_ptr<const OpenedFolder>&) {
    if (const std::optional<RestoreStatus> state = trashed_state(place, trashed)) {
        return {*state};
    }
    // Never replacing, never copied across volumes: the Recycle Bin is on the file's own.
    if (!::MoveFileExW(place.file.c_str(), original.c_str(), 0)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
            return {RestoreStatus::original_taken};
        }
        return {RestoreStatus::failed, windows_error_text(error)};
    }
    ::DeleteFileW(place.note.c_str());
    return {RestoreStatus::done, {}, file_identity(original)};
}

TrashPlace trash_place_of(const NativePath& file) {
    return {file, note_of(file)};
}

bool still_in_trash(const TrashPlace& place, const FileIdentity& trashed) {
    return !trashed_state(place, trashed);
}
