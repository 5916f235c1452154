// Calls the host through the page's bridge from a test, exactly as the
// page's shell module does: POST to our own origin, answer {ok, value|error}.
//   await bridge(app, 'command', 'get_initial_path')
//   await bridge(app, 'shell', 'window.inner_size')
export async function bridge(app, kind, name, args = {}) {
  return app.evaluate(bridgeCall(kind, name, args));
}

// The page expression of one bridge call: a promise of the answer. For a call
// the test starts and does not wait for.
export function bridgeCall(kind, name, args = {}) {
  return `fetch('/__bridge', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Tessary-Bridge': '1' },
       body: ${JSON.stringify(JSON.stringify({ kind, name, args }))} })
       .then((response) => response.json())`;
}
