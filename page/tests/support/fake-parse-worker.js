// A stand-in for the parse worker in an environment without Worker: runs the
// worker's own answering code, loaded in a module registry of its own (so its
// modules' state, the sanitizer's mark among it, is not the page's), and
// passes every message through structuredClone, each in a task of its own, as
// a real worker does.
import { vi } from 'vitest';

// The worker side, loaded afresh: { receiveParseMessage, ownMarkAttribute }.
export async function loadWorkerSide() {
  vi.resetModules();
  const { receiveParseMessage } = await import('../../render/parse-answer.js');
  const { ownMarkAttribute } = await import('../../render/markdown-setup.js');
  vi.resetModules();
  return { receiveParseMessage, ownMarkAttribute };
}

const task = (run) => setTimeout(run, 0);

// A `start()` for useParseWorker. `options.hold` (a promise) delays every
// answer until it resolves; `options.failAtStart` makes the worker report an
// error instead of getting ready; `options.answer` replaces the answering code.
// `started` lists the workers made, each with `terminated` and `requests`.
export function fakeWorkerStarter(workerSide, options = {}) {
  const started = [];
  const start = () => {
    const worker = {
      onmessage: null,
      onerror: null,
      onmessageerror: null,
      terminated: false,
      messages: [],
      postMessage(data) {
        const request = structuredClone(data);
        worker.messages.push(request);
        Promise.resolve(options.hold).then(() =>
          task(() => {
            if (worker.terminated) return;
            const answer = options.answer ?? workerSide.receiveParseMessage;
            answer(request, (message) => {
              const copy = structuredClone(message);
              task(() => {
                if (!worker.terminated) worker.onmessage?.({ data: copy });
              });
            });
          }),
        );
      },
      terminate() {
        worker.terminated = true;
      },
    };
    task(() => {
      if (worker.terminated) return;
      if (options.failAtStart) worker.onerror?.({ message: 'failed to load', preventDefault() {} });
      else worker.onmessage?.({ data: { ready: true } });
    });
    started.push(worker);
    return worker;
  };
  return { start, started };
}
