// A test reporter that writes a line each time the test running changes: "suite > test", or an
// empty line between tests. run.sh gives it a file of its own and, when a file runs out of time,
// names the test of its last line.
export default async function* runningTest(source) {
  const running = [];
  for await (const event of source) {
    const { name, nesting, file } = event.data ?? {};
    // The file itself is the outermost test of a --test run: only the tests in it are named.
    if (name === file) continue;
    if (event.type === 'test:dequeue') {
      running.length = nesting;
      running.push(name);
    } else if (event.type === 'test:pass' || event.type === 'test:fail') {
      running.length = nesting;
    } else {
      continue;
    }
    yield `${running.join(' > ')}\n`;
  }
}
