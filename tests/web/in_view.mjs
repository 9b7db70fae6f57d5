// What the player-in-view tests check inside the page, the same in each browser's driver: with
// the page scrolled to its top, its middle and its bottom, whether the player's pause control,
// its time and its waveform are whole in the window and not covered, and what the row of `name`
// and the bar say. Run in the page (its source is handed to the driver).
export async function barInView(name, pauseWord) {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const seen = (el) => {
    if (!el) return {missing: true};
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return {whole: r.height > 0 && r.top >= 0 && r.bottom <= innerHeight, first: hit === el || el.contains(hit),
            top: Math.round(r.top), bottom: Math.round(r.bottom)};
  };
  const bar = document.getElementById('wave-panel');
  const height = document.documentElement.scrollHeight;
  const at = [];
  for (const [where, y] of [['top', 0], ['middle', height / 2], ['bottom', height]]) {
    window.scrollTo(0, y);
    await frame();
    at.push({where, scrolled: Math.round(window.scrollY),
             pause: seen(bar.querySelector('#toggle')), wave: seen(bar.querySelector('canvas')), time: seen(bar.querySelector('#time')),
             names: bar.querySelector('#now-playing').textContent.includes(name)});
  }
  const rowButtons = [...document.querySelectorAll('[role=row] button.play')].filter((b) => b.getAttribute('aria-label') === `${pauseWord} ${name}`);
  return {height, window: innerHeight, at, rowButtons: rowButtons.length,
          toggle: bar.querySelector('#toggle').getAttribute('aria-label')};
}

// Every position is whole and uncovered, and the bar names what plays.
export function allInView(result) {
  return result.at.every((at) => ['pause', 'wave', 'time'].every((what) => at[what].whole && at[what].first) && at.names);
}
