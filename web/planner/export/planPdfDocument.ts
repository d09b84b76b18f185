// The PDF renderer for the page itself, loaded only when the worker failed.
export { renderPlanPdf } from "./render-pdf";
