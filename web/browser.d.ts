// What the page uses of the browsers' APIs that TypeScript's DOM library does not describe yet:
// the folder picker, in Chromium and Edge only.
interface DirectoryPickerOptions {
  id?: string;
  mode?: 'read' | 'readwrite';
}

interface Window {
  showDirectoryPicker?: (options?: DirectoryPickerOptions) => Promise<FileSystemDirectoryHandle>;
}
