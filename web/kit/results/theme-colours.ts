import { useEffect, useState } from "react";
import { readThemeColours, THEME_CHANGE_EVENT } from "../ui/theme";

/**
 * The theme's colours for drawing, read from the document element's custom
 * properties and read again whenever the theme changes, so a chart follows
 * a theme switch without being rebuilt.
 */
export function useThemeColours(): Record<string, string> {
  const [colours, setColours] = useState(readThemeColours);
  useEffect(() => {
    const reread = () => setColours(readThemeColours());
    window.addEventListener(THEME_CHANGE_EVENT, reread);
    // The theme may have changed between the first render and this effect.
    reread();
    return () => window.removeEventListener(THEME_CHANGE_EVENT, reread);
  }, []);
  return colours;
}
