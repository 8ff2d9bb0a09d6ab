// The page as assistive technology meets it, in Chromium: axe-core's
// findings against the WCAG 2.2 A and AA rules and its best practices, and
// the texts of the browser's own accessibility tree.
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const axeSource = await readFile(require.resolve('axe-core/axe.min.js'), 'utf8');

export const axeTags = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22a', 'wcag22aa', 'best-practice'];

// axe-core's violations on the page as it stands: for each rule broken, its
// id, what it asks and the elements that break it.
export async function axeViolations(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: axeSource });
  return page.evaluate(async (tags) => {
    const result = await window.axe.run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] });
    return result.violations.map((violation) => ({
      id: violation.id,
      help: violation.help,
      nodes: violation.nodes.map((node) => `${node.target.join(' ')}: ${node.failureSummary}`),
    }));
  }, axeTags);
}

// The names of the nodes of the accessibility tree that it does not ignore:
// the texts a screen reader can reach.
export async function accessibleTexts(page) {
  const session = await page.context().newCDPSession(page);
  try {
    const { nodes } = await session.send('Accessibility.getFullAXTree');
    return nodes.filter((node) => !node.ignored).map((node) => node.name?.value ?? '').filter((name) => name !== '');
  } finally {
    await session.detach();
  }
}
