// The types of the vendored client-zip, which the build copies to vendor/client-zip.js from the
// npm package: those the package ships, for the type check of sw.js.
export * from '../../node_modules/client-zip/index.js';
