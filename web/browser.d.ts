// What the page uses of the browsers' APIs that TypeScript's DOM library does not describe yet:
// the folder picker, in Chromium and Edge only, and the launch queue below.
interface DirectoryPickerOptions {
  id?: string;
  mode?: 'read' | 'readwrite';
}

interface Window {
  showDirectoryPicker?: (options?: DirectoryPickerOptions) => Promise<FileSystemDirectoryHandle>;
}

// The files the system hands over when the installed page is chosen to open them (the manifest's
// file_handlers): Chromium and Edge only.
interface LaunchParams {
  readonly targetURL?: string;
  readonly files: readonly FileSystemHandle[];
}

interface LaunchQueue {
  setConsumer(consumer: (params: LaunchParams) => void): void;
}

interface Window {
  launchQueue?: LaunchQueue;
}

// A folder's handles, one by one: in every browser with the file system API, not yet in TypeScript's
// DOM library without its async-iterable part.
interface FileSystemDirectoryHandle {
  values(): AsyncIterableIterator<FileSystemHandle>;
}

// Asking again for a handle kept from an earlier visit (Chromium and Edge): the browser may need
// the user's leave once more to read it.
interface FileSystemHandlePermissionDescriptor {
  mode?: 'read' | 'readwrite';
}

interface FileSystemHandle {
  queryPermission?(descriptor?: FileSystemHandlePermissionDescriptor): Promise<PermissionState>;
  requestPermission?(descriptor?: FileSystemHandlePermissionDescriptor): Promise<PermissionState>;
}

// A dropped file's or folder's handle (Chromium and Edge), to be kept with the recent ones.
interface DataTransferItem {
  getAsFileSystemHandle?(): Promise<FileSystemHandle | null>;
}
