import { useEffect } from "react";
import { VEIL_FADE_LIMIT_MS, type VeilState } from "../boot/readiness";
import { useLayoutClass } from "../kit/ui/layout";
import { TAGLINE } from "./Rail";
import "../boot/boot.css";

/** The rising bubbles of the narrow scene: left %, size px, cycle s, delay s. */
const BUBBLES: ReadonlyArray<readonly [number, number, number, number]> = [
  [12, 7, 9.5, 0],
  [23, 4, 12.5, 2.4],
  [37, 9, 8.2, 1.1],
  [49, 5, 11, 3.6],
  [61, 6, 10.2, 0.7],
  [74, 3, 13.4, 2],
  [83, 8, 9, 4.2],
  [92, 5, 11.8, 1.6],
];

/**
 * On a narrow screen there is no splash window before the page, so the veil
 * itself shows the splash's scene.
 */
function Scene() {
  return (
    <div className="boot-veil-scene" aria-hidden="true">
      <div className="scene-shafts" />
      <div className="scene-shafts scene-shafts--second" />
      {BUBBLES.map(([left, size, cycle, delay]) => (
        <span
          key={left}
          className="scene-bubble"
          style={{ left: `${left}%`, width: size, height: size, animationDuration: `${cycle}s`, animationDelay: `${delay}s` }}
        />
      ))}
      <div className="scene-brand">
        <div className="scene-mark">
          <span className="scene-sonar" />
          <img src="/splash-mark.svg" alt="" width={116} height={116} />
        </div>
        <img className="scene-word" src="/splash-word.svg" alt="" width={188} />
        <p className="scene-tagline">{TAGLINE}</p>
      </div>
    </div>
  );
}

/**
 * Covers the page from the first render until the readiness rule lets it go
 * (boot/readiness.ts): "veiled", then fading out while "revealing"; the frame
 * drops it once `onFaded` has been called.
 */
export function BootVeil({ state, onFaded }: { state: VeilState; onFaded: () => void }) {
  const revealing = state === "revealing";
  const narrow = useLayoutClass() === "narrow";
  // The fade may end without a transition event (reduced motion, a page in
  // the background): the veil goes after 600 ms all the same.
  useEffect(() => {
    if (!revealing) return;
    const limit = setTimeout(onFaded, VEIL_FADE_LIMIT_MS);
    return () => clearTimeout(limit);
  }, [revealing, onFaded]);

  const classes = ["boot-veil"];
  if (narrow) classes.push("boot-veil--scene");
  if (revealing) classes.push("boot-veil--exiting");
  return (
    <div
      className={classes.join(" ")}
      onTransitionEnd={(e) => {
        if (revealing && e.target === e.currentTarget && e.propertyName === "opacity") onFaded();
      }}
    >
      <span className="visually-hidden" role="status" aria-live="polite" aria-busy={!revealing}>
        Loading Quorvane
      </span>
      {narrow ? <Scene /> : null}
      <div className="boot-veil-rail scene-rail" aria-hidden="true" />
    </div>
  );
}
