// Loading a module the first time it is needed.

// lazyImport()
//
// A function that answers the promise of `load()` (a dynamic import), the same
// promise for every caller, so the module is fetched once. A failed load is
// forgotten: the next call tries again (a later render may succeed).
// Example: const loadYaml = lazyImport(() => import('js-yaml'));
export function lazyImport(load) {
  let loading = null;
  return () => {
    loading ??= load().catch((error) => {
      loading = null;
      throw error;
    });
    return loading;
  };
}
