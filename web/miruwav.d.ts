// The module that Emscripten generates (miruwav.js): a factory of the module's instance. The
// Worker reaches its exports by name, so the instance is left untyped here.
export default function createMiruWav(settings?: object): Promise<any>;
