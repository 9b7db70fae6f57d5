// What the same-names tests expect of the "same" archives of expected.py, in Chromium's folder
// save and in Firefox's zip alike: the folder of each archive and the summary's lines.

// The folders of the batch in save order, and the summary's line for each one that moved.
export const FOLDERS = ['voice', 'voice (2)', 'Voice (3)', 'a_', 'a_ (2)'];
export const MOVED = [
  'voice.kva: saved into the folder “voice (2)”, since an archive opened before it holds “voice”',
  'Voice.kva: saved into the folder “Voice (3)”, since an archive opened before it holds “Voice”',
  'a_.kva: saved into the folder “a_ (2)”, since an archive opened before it holds “a_”',
];

/** Every archive's own files (kva2wav.exe on it alone), inside the folder the batch gives it. */
export function batchTree(same) {
  const tree = {};
  same.separate.forEach(({tree: own}, n) => {
    for (const [file, digest] of Object.entries(own)) tree[`${FOLDERS[n]}/${file}`] = digest;
  });
  return tree;
}
