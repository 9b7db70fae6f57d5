// What the listening-comfort tests of the three browsers share: the controls' words in both
// languages, the loudness of a WAV file computed here, apart from the page and the core, and the
// player's state as the tests read it.

export const COMFORT = {
  en: {volume: 'Volume', evenLoudness: 'Even out loudness', playOnSelect: 'Play on select'},
  ja: {volume: '音量', evenLoudness: '音量をそろえる', playOnSelect: '選択で再生'},
};

// The RMS level, in dB of full scale, of every sample of a 16-bit PCM WAV file's data chunk.
export function rmsLevel(bytes) {
  if (bytes.toString('latin1', 0, 4) !== 'RIFF' || bytes.toString('latin1', 8, 12) !== 'WAVE') throw new Error('not a WAV file');
  let bits = 0;
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = bytes.toString('latin1', at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    if (id === 'fmt ') bits = bytes.readUInt16LE(at + 8 + 14);
    if (id === 'data') {
      if (bits !== 16) throw new Error(`${bits} bits a sample, not 16`);
      let squares = 0;
      const count = Math.floor(size / 2);
      for (let n = 0; n < count; ++n) squares += bytes.readInt16LE(at + 8 + 2 * n) ** 2;
      return 20 * Math.log10(Math.sqrt(squares / count) / 32768);
    }
    at += 8 + size + (size % 2);
  }
  throw new Error('no data chunk');
}

// The player's state, read in the page (the function is sent to it, so it uses nothing from
// outside it): the rows marked as playing, whether it plays, its volume,
// the loudness it was told and the volume slider's value; with `name`, null unless `name` plays
// (and, with `measured`, its loudness is known).
export const playerState = (name, measured) => {
  const audio = document.querySelector('audio');
  const now = {
    rows: [...document.querySelectorAll('[role="row"][aria-current="true"]')].map((row) => row.querySelector('.col-name .text').textContent),
    playing: !audio.paused && audio.readyState >= 2,
    volume: audio.volume,
    loudness: audio.dataset.loudness ?? '',
    slider: Number(document.getElementById('volume').value),
  };
  if (name === null) return now;
  return now.rows.length === 1 && now.rows[0] === name && now.playing && (!measured || now.loudness !== '') ? now : null;
};
